// The UTF-8 check against a plain reference that follows the table of well-formed sequences:
// random texts of every length of character with a fault here and there, fed in random pieces
// (so that characters are cut between pieces and between the vector and the bytewise steps),
// and whole files checked in parts.

#include "data/utf8validator.h"
#include "foundation/dataset.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <random>
#include <string>

using namespace kv::csv;

namespace {

// Where the first ill-formed sequence starts, or -1.
int64_t reference(const std::string& text) {
    // Plain char may be signed; without the cast a byte such as 0xC3 could turn negative and miss
    // the range checks.
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = 0; i < text.size();) {
        const unsigned b = byte(i);
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t length = 0;
        unsigned low = 0x80, high = 0xBF; // of the second byte
        // The narrowed second-byte ranges shut out overlong forms (E0 from A0, F0 from 90),
        // surrogates (ED up to 9F) and code points above U+10FFFF (F4 up to 8F). C0 and C1 could
        // only start overlong forms and F5 to FF nothing valid, so they end in the last branch
        // along with stray continuation bytes.
        if (b >= 0xC2 && b <= 0xDF)
            length = 2;
        else if (b == 0xE0)
            length = 3, low = 0xA0;
        else if ((b >= 0xE1 && b <= 0xEC) || b == 0xEE || b == 0xEF)
            length = 3;
        else if (b == 0xED)
            length = 3, high = 0x9F;
        else if (b == 0xF0)
            length = 4, low = 0x90;
        else if (b >= 0xF1 && b <= 0xF3)
            length = 4;
        else if (b == 0xF4)
            length = 4, high = 0x8F;
        else
            return static_cast<int64_t>(i);
        // The length test comes first and keeps byte(i + 1) inside the text. A character cut off
        // by the end is reported where it starts.
        if (i + length > text.size() || byte(i + 1) < low || byte(i + 1) > high)
            return static_cast<int64_t>(i);
        // The answer is the start of the sequence, not the byte that is wrong: for the bytes 61 E2
        // 82 7A it is 1, not 3.
        for (size_t k = 2; k < length; ++k)
            if (byte(i + k) < 0x80 || byte(i + k) > 0xBF)
                return static_cast<int64_t>(i);
        i += length;
    }
    return -1;
}

// Mostly ASCII and two-byte letters in runs of every length, some longer characters, and with
// Faults > 0 that many ill-formed sequences of the kinds a decoder must refuse.
std::string randomText(std::mt19937& random, size_t size, int faults) {
    auto pick = [&](unsigned n) { return static_cast<unsigned>(random() % n); };
    auto continuation = [&] { return static_cast<char>(0x80 + pick(64)); };
    // These cover stray continuation bytes, overlong forms, a surrogate, values above U+10FFFF, a
    // byte UTF-8 does not use, cut-off characters and leads followed by leads.
    const std::vector<std::string> bad = {"\x80",
                                          "\xBF",
                                          "\xC0\x80",
                                          "\xC1\xBF",
                                          "\xE0\x80\x80",
                                          "\xED\xA0\x80",
                                          "\xF0\x80\x80\x80",
                                          "\xF4\x90\x80\x80",
                                          "\xF5\x80\x80\x80",
                                          "\xFF",
                                          "\xC3",
                                          "\xE2\x82",
                                          "\xF0\x9F\x98",
                                          "\xD0\xD0",
                                          "\xCC\xEE\xF1"};
    std::string text;
    while (text.size() < size) {
        const unsigned kind = pick(100);
        if (kind < 40) {
            // One run in three is 64 to 263 letters long, enough to fill whole vectors with ASCII;
            // the others have 1 to 20 and bring different characters close together.
            text.append(pick(3) == 0 ? 64 + pick(200) : 1 + pick(20), 'a' + char(pick(26)));
        } else if (kind < 85) {
            for (unsigned n = 1 + pick(40); n > 0; --n) {
                text += static_cast<char>(0xC2 + pick(30));
                text += continuation();
            }
        } else if (kind < 93) {
            const unsigned lead = 0xE0 + pick(16);
            text += static_cast<char>(lead);
            // The second byte stays in the range its lead allows, 80 to 9F after ED for one, so
            // the text is well formed until faults are put in.
            text += static_cast<char>(lead == 0xE0   ? 0xA0 + pick(32)
                                      : lead == 0xED ? 0x80 + pick(32)
                                                     : 0x80 + pick(64));
            text += continuation();
        } else {
            const unsigned lead = 0xF0 + pick(5);
            text += static_cast<char>(lead);
            text += static_cast<char>(lead == 0xF0   ? 0x90 + pick(48)
                                      : lead == 0xF4 ? 0x80 + pick(16)
                                                     : 0x80 + pick(64));
            text += continuation();
            text += continuation();
        }
    }
    for (int f = 0; f < faults; ++f) {
        // At the start of a character, or anywhere (which may cut one).
        size_t at = pick(static_cast<unsigned>(text.size() + 1));
        // Half the time the position moves on to the start of a character. It may be the very end
        // of the text, where a cut-off lead such as C3 comes to light only in Finish.
        if (pick(2))
            while (at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
                ++at;
        // Two faults can cancel out, as C3 set right before 80 makes a valid letter, so the tests
        // take the result from reference and not from the number of faults.
        text.insert(at, bad[pick(static_cast<unsigned>(bad.size()))]);
    }
    return text;
}

int64_t feedInPieces(std::mt19937& random, const std::string& text, TUtf8Vectors vectors) {
    TUtf8Validator validator(vectors);
    for (size_t at = 0; at < text.size();) {
        // One piece in three has 1 to 4 bytes, which cuts longer characters often; the others have
        // up to 300.
        const size_t piece =
            std::min(text.size() - at, static_cast<size_t>(random() % 3 == 0 ? 1 + random() % 4
                                                                             : 1 + random() % 300));
        // The offset is that of the piece in the whole text, so a fault is counted from the start
        // of the text even when its character began in an earlier piece.
        const int64_t fault = validator.Feed(text.data() + at, piece, static_cast<int64_t>(at));
        if (fault >= 0)
            return fault;
        at += piece;
    }
    // A character still waiting for bytes may go on in the next piece, so only Finish can call it
    // a fault.
    return validator.Finish();
}

} // namespace

TEST(Utf8Validator, FindsTheFirstFaultAsTheReferenceDoes) {
    int tested = 0;
    for (const TUtf8Vectors vectors :
         {TUtf8Vectors::Best, TUtf8Vectors::None, TUtf8Vectors::Sse2, TUtf8Vectors::Avx2}) {
        if (!TUtf8Validator::Supported(vectors))
            continue;
        SCOPED_TRACE(static_cast<int>(vectors));
        ++tested;
        std::mt19937 random(7);
        int faulty = 0;
        for (int round = 0; round < 3000; ++round) {
            const std::string text =
                randomText(random, random() % 700, round % 3 == 0 ? 0 : 1 + round % 2);
            const int64_t expected = reference(text);
            faulty += expected >= 0;
            TUtf8Validator whole(vectors);
            int64_t fault = whole.Feed(text.data(), text.size(), 0);
            if (fault < 0)
                fault = whole.Finish();
            ASSERT_EQ(fault, expected) << "round " << round;
            ASSERT_EQ(feedInPieces(random, text, vectors), expected) << "round " << round;
        }
        // Of the 3000 rounds 1000 ask for no fault and 2000 for one or two, so both bounds leave
        // room. They fail if the generator came to make mostly valid texts or none.
        EXPECT_GT(faulty, 1500) << "the texts hold faults";
        EXPECT_LT(faulty, 3000) << "and valid ones";
    }
    EXPECT_GE(tested, 2) << "the bytewise check and at least the best vectors";
}

TEST(Utf8Validator, FilesAreCheckedInPartsAsAWhole) {
    std::mt19937 random(11);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("text.csv"));
    for (int round = 0; round < 60; ++round) {
        const std::string text = randomText(random, 2000 + random() % 6000, round % 2);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.data(), static_cast<qint64>(text.size()));
        f.close();
        const int64_t expected = reference(text);
        // Parts of a few hundred bytes: their starts fall into characters of every length.
        for (const int threads : {1, 3, 8}) {
            // The part size grows from 300 to 713 bytes while a text has at least 2000, so the
            // cuts move from round to round and no file fits into one part.
            ASSERT_EQ(FindInvalidUtf8(path, threads, nullptr, 300 + round * 7), expected)
                << "round " << round << ", " << threads << " threads";
        }
    }
    QFile empty(dir.filePath(QStringLiteral("empty.csv")));
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    EXPECT_EQ(FindInvalidUtf8(empty.fileName()), -1);
    // A file that cannot be read must throw, since -1 would pass it off as valid text.
    EXPECT_THROW(FindInvalidUtf8(dir.filePath(QStringLiteral("missing.csv"))), kv::EDatabaseError);
}
