/*
 * Splits the integer version into a major part and a minor part padded to two digits, so 511 reads
 * "5.11".
 */
#include "foundation/version.h"

namespace kv {

QString LibraryVersionString()
{
    return QString::number(kLibraryVersion / 100) + u'.' +
           QString::number(kLibraryVersion % 100).rightJustified(2, u'0');
}

QString ProductVersionString() { return QStringLiteral(VELMORA_VERSION); }

} // namespace kv
