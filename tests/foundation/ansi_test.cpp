/*
 * Checks the conversion between single-byte text and UTF-16 for Windows-1251, Windows-1252 and
 * Latin-1. The conversion tables are run over all 256 byte values and compared with iconv, one
 * byte at a time, then checked for a lossless round trip. The remaining tests fix the bytes of a
 * Russian sentence, the replacement of characters a code page lacks, and the default code page, a
 * shared setting that is put back after the test that changes it.
 */
#include "foundation/ansi.h"

#include <gtest/gtest.h>

#include <iconv.h>

#include <cerrno>

using namespace kv;

namespace {

QByteArray allBytes() {
    QByteArray b(256, Qt::Uninitialized);
    for (int i = 0; i < 256; ++i)
        b[i] = static_cast<char>(i);
    return b;
}

// The C library's converter as an independent reference: the character of one byte, or -1 when
// it leaves the byte undefined (or is not installed).
int referenceChar(const char* codePage, uint8_t byte) {
    iconv_t cd = iconv_open("UTF-16LE", codePage);
    if (cd == reinterpret_cast<iconv_t>(-1))
        return -1;
    char in[1] = {static_cast<char>(byte)};
    char out[8];
    char* inp = in;
    char* outp = out;
    size_t inLeft = 1, outLeft = sizeof out;
    const size_t rc = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // Only a result of exactly two bytes, one UTF-16 unit, counts. The low byte comes first: byte
    // C0 in CP1251 gives 10 04, which is put together as 0x0410.
    if (rc == static_cast<size_t>(-1) || sizeof out - outLeft != 2)
        return -1;
    return static_cast<uint8_t>(out[0]) | static_cast<uint8_t>(out[1]) << 8;
}

// Restores in the destructor, so the setting also comes back when a test is left early by a failed
// assertion.
class RestoreCodePage {
public:
    RestoreCodePage() : FSaved(AnsiCodePage()) {}
    ~RestoreCodePage() { SetAnsiCodePage(FSaved); }

private:
    TAnsiCodePage FSaved;
};

} // namespace

TEST(Ansi, TablesAgreeWithTheSystemConverter) {
    struct Case {
        TAnsiCodePage codePage;
        const char* name;
    };
    for (const Case c :
         {Case{TAnsiCodePage::Windows1251, "CP1251"}, Case{TAnsiCodePage::Windows1252, "CP1252"},
          Case{TAnsiCodePage::Latin1, "ISO-8859-1"}}) {
        // Probes with a letter that has the same code in all three code pages. A failed probe ends
        // the whole test as skipped, including the code pages not yet compared.
        if (referenceChar(c.name, 'A') != 'A')
            GTEST_SKIP() << "no system converter for " << c.name;
        const QString text = AnsiToUnicode(allBytes(), c.codePage);
        ASSERT_EQ(text.size(), 256);
        int compared = 0;
        for (int b = 0; b < 256; ++b) {
            const int expected = referenceChar(c.name, static_cast<uint8_t>(b));
            if (expected < 0) {
                // Undefined in the code page: kept as the C1 control of the same value.
                EXPECT_EQ(text[b].unicode(), b) << c.name << " byte " << b;
                continue;
            }
            EXPECT_EQ(text[b].unicode(), expected) << c.name << " byte " << b;
            ++compared;
        }
        // Windows-1252 leaves five bytes undefined, hence 256 - 5 = 251. The bound also catches a
        // reference that fails for most bytes, which would leave little compared.
        EXPECT_GE(compared, 251) << c.name;
    }
}

TEST(Ansi, EveryByteSurvivesTheRoundTrip) {
    for (TAnsiCodePage cp :
         {TAnsiCodePage::Windows1251, TAnsiCodePage::Windows1252, TAnsiCodePage::Latin1}) {
        const QString text = AnsiToUnicode(allBytes(), cp);
        EXPECT_EQ(UnicodeToAnsi(text, cp), allBytes()) << static_cast<int>(cp);
    }
}

TEST(Ansi, RussianTextInWindows1251) {
    const QString text = QStringLiteral("Ёжик в тумане: №5, «ещё» — €");
    const QByteArray expected =
        QByteArray::fromHex("a8e6e8ea20e220f2f3ece0ede53a20b9352c20abe5f9b8bb20972088");
    const QByteArray encoded = UnicodeToAnsi(text, TAnsiCodePage::Windows1251);
    EXPECT_EQ(encoded.toHex(), expected.toHex());
    EXPECT_EQ(AnsiToUnicode(encoded, TAnsiCodePage::Windows1251), text);
}

TEST(Ansi, UnrepresentableCharactersBecomeOneQuestionMarkEach) {
    // A CJK character, a character outside the BMP (two UTF-16 units), a lone surrogate, and
    // a Cyrillic letter in Latin-1.
    const QString text = QStringLiteral("a日b") + QString::fromUcs4(U"\U0001F600") + QChar(0xD800) +
                         QStringLiteral("c");
    // The surrogate pair gives one question mark and the lone surrogate another, so the seven
    // UTF-16 units become six bytes.
    EXPECT_EQ(UnicodeToAnsi(text, TAnsiCodePage::Windows1251), QByteArray("a?b??c"));
    EXPECT_EQ(UnicodeToAnsi(QStringLiteral("Жx"), TAnsiCodePage::Latin1), QByteArray("?x"));
    EXPECT_EQ(UnicodeToAnsi(QString(), TAnsiCodePage::Windows1251), QByteArray());
}

TEST(Ansi, TheProcessSettingChoosesTheCodePage) {
    RestoreCodePage restore;
    EXPECT_EQ(AnsiCodePage(), TAnsiCodePage::Windows1251);
    const QByteArray byteC0("\xC0", 1);
    EXPECT_EQ(AnsiToUnicode(byteC0), QStringLiteral("А")); // Cyrillic A
    SetAnsiCodePage(TAnsiCodePage::Windows1252);
    EXPECT_EQ(AnsiToUnicode(byteC0), QStringLiteral("À"));
    EXPECT_EQ(UnicodeToAnsi(QStringLiteral("À€")), QByteArray("\xC0\x80", 2));
}
