#include <QApplication>
#include <QLabel>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    // Placeholder until the conversion window exists.
    QLabel placeholder(QStringLiteral("Tarvel: the conversion window is not built yet."));
    placeholder.resize(600, 400);
    placeholder.show();
    return app.exec();
}
