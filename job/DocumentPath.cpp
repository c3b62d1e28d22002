/*
 * Derives three path forms from one given text.
 */
#include "DocumentPath.h"

#include "public/FsPath.h"
#include "public/PathText.h"

// m_shown is built from m_local, so m_local must stay declared before it.
DocumentPath::DocumentPath(const QString &given)
    : m_given(given)
    , m_local(fsPath(given))
    , m_forEngine(QString(given).replace(QLatin1Char('/'), QLatin1Char('\\')))
    , m_shown(PathText::display(m_local))
{
}
