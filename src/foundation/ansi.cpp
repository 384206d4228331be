/*
 * Converts text between UTF-16 and three single-byte code pages through tables compiled into the
 * program. Bytes below 0x80 pass through unchanged; the upper 128 are looked up by byte minus
 * 0x80, and the way back uses a reverse table derived from the same data, so the two directions
 * agree. The overloads without a code page read one process-wide atomic setting and forward to the
 * explicit ones, which do the work and touch no mutable shared state.
 */
#include "foundation/ansi.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace kv {

namespace {

using THighHalf = std::array<char16_t, 128>;

// Bytes 0x80..0xFF. 0x98 is undefined in Windows-1251 and kept as U+0098.
constexpr THighHalf kWindows1251 = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409, 0x2039,
    0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0, 0x040E, 0x045E, 0x0408,
    0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB,
    0x0458, 0x0405, 0x0455, 0x0457, 0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F, 0x0420, 0x0421, 0x0422, 0x0423,
    0x0424, 0x0425, 0x0426, 0x0427, 0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437, 0x0438, 0x0439, 0x043A, 0x043B,
    0x043C, 0x043D, 0x043E, 0x043F, 0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F};

// Windows-1252 differs from Latin-1 only in 0x80..0x9F; its five undefined bytes stay C1.
constexpr std::array<char16_t, 32> kWindows1252Low = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

constexpr THighHalf makeLatin1() {
    THighHalf t{};
    for (int i = 0; i < 128; ++i)
        t[i] = static_cast<char16_t>(0x80 + i);
    return t;
}

// Starts from Latin-1 and overwrites the first 32 entries, so 0xA0..0xFF stay equal to their code
// points while byte 0x80 becomes U+20AC.
constexpr THighHalf makeWindows1252() {
    THighHalf t = makeLatin1();
    for (int i = 0; i < 32; ++i)
        t[i] = kWindows1252Low[i];
    return t;
}

constexpr THighHalf kLatin1 = makeLatin1();
constexpr THighHalf kWindows1252 = makeWindows1252();

// Reverse table: byte for each UTF-16 unit at or above 0x80; 0 means not representable (byte 0
// only ever comes from U+0000, which takes the ASCII path).
struct TReverse {
    // Indexed directly by a UTF-16 unit, so no value can fall outside it; the zero initialisation
    // is what marks unmapped units.
    std::array<uint8_t, 65536> bytes{};
    explicit TReverse(const THighHalf& high) {
        for (int i = 0; i < 128; ++i)
            bytes[high[i]] = static_cast<uint8_t>(0x80 + i);
    }
};

// A value outside the enumeration also ends up with Windows-1251, as it does in reverse().
const THighHalf& highHalf(TAnsiCodePage codePage) {
    switch (codePage) {
    case TAnsiCodePage::Windows1252:
        return kWindows1252;
    case TAnsiCodePage::Latin1:
        return kLatin1;
    case TAnsiCodePage::Windows1251:
        break;
    }
    return kWindows1251;
}

// The first call builds all three tables, 64 KiB each, whichever page is asked for; initialisation
// of function-local statics is thread-safe, and the returned reference stays valid until static
// destruction.
const TReverse& reverse(TAnsiCodePage codePage) {
    static const TReverse r1251(kWindows1251);
    static const TReverse r1252(kWindows1252);
    static const TReverse rLatin1(kLatin1);
    switch (codePage) {
    case TAnsiCodePage::Windows1252:
        return r1252;
    case TAnsiCodePage::Latin1:
        return rLatin1;
    case TAnsiCodePage::Windows1251:
        break;
    }
    return r1251;
}

std::atomic<TAnsiCodePage> gCodePage{TAnsiCodePage::Windows1251};

} // namespace

TAnsiCodePage AnsiCodePage() {
    return gCodePage.load(std::memory_order_relaxed);
}

void SetAnsiCodePage(TAnsiCodePage codePage) {
    gCodePage.store(codePage, std::memory_order_relaxed);
}

QString AnsiToUnicode(QByteArrayView bytes) {
    return AnsiToUnicode(bytes, AnsiCodePage());
}

QByteArray UnicodeToAnsi(QStringView text) {
    return UnicodeToAnsi(text, AnsiCodePage());
}

// Yields exactly one UTF-16 unit per byte. In Windows-1251, byte 0xC0 reads entry 64 and gives
// U+0410.
QString AnsiToUnicode(QByteArrayView bytes, TAnsiCodePage codePage) {
    const THighHalf& high = highHalf(codePage);
    QString text(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(text.data());
    for (const char c : bytes) {
        // Where char is signed, bytes from 0x80 up are negative, so they must become unsigned
        // before the comparison and the table index.
        const auto b = static_cast<uint8_t>(c);
        *dst++ = b < 0x80 ? char16_t{b} : high[b - 0x80];
    }
    return text;
}

QByteArray UnicodeToAnsi(QStringView text, TAnsiCodePage codePage) {
    const TReverse& rev = reverse(codePage);
    // One byte per UTF-16 unit is the upper bound; surrogate pairs need less, hence the truncation
    // at the end.
    QByteArray bytes(text.size(), Qt::Uninitialized);
    char* const begin = bytes.data();
    char* dst = begin;
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t u = text[i].unicode();
        uint8_t b;
        // This test has to precede the lookup: U+0000 has a zero entry in the reverse table and
        // would otherwise turn into '?'.
        if (u < 0x80) {
            b = static_cast<uint8_t>(u);
        } else {
            // Surrogates appear in none of the tables, so a lone one also gives '?'. The letter A
            // followed by a surrogate pair is three units and becomes the two bytes "A?".
            b = rev.bytes[u] != 0 ? rev.bytes[u] : uint8_t{'?'};
            // A character outside the BMP is one character: one '?', not two.
            if (QChar::isHighSurrogate(u) && i + 1 < n && text[i + 1].isLowSurrogate())
                ++i;
        }
        *dst++ = static_cast<char>(b);
    }
    bytes.truncate(dst - begin);
    return bytes;
}

} // namespace kv
