#include "TarvelFormat.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    TarvelFormat window;
    window.show();
    return app.exec();
}
