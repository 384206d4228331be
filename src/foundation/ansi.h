#pragma once
// The process's 8-bit ("ANSI") code page: the encoding of 8-bit strings in streams, string
// arrays and 8-bit text files. Windows-1251 unless the host chooses another one.
//
// The tables are built in (Qt without ICU has no codec for these code pages). Every byte maps to
// a character: bytes that the code page leaves undefined map to the C1 control of the same
// value, so bytes -> text -> bytes is lossless. Characters the code page cannot represent become
// '?' on the way back.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace kv {

enum class TAnsiCodePage { Windows1251 = 1251, Windows1252 = 1252, Latin1 = 28591 };

// The process setting; Windows1251 at start. Safe to read from any thread; set it before
// reading or writing any 8-bit text.
TAnsiCodePage AnsiCodePage();
void SetAnsiCodePage(TAnsiCodePage codePage);

// Conversions with the process's code page.
QString AnsiToUnicode(QByteArrayView bytes);
QByteArray UnicodeToAnsi(QStringView text);

// Conversions with a given code page.
QString AnsiToUnicode(QByteArrayView bytes, TAnsiCodePage codePage);
QByteArray UnicodeToAnsi(QStringView text, TAnsiCodePage codePage);

} // namespace kv
