// The journal's records, its tolerance of a cut last line, shards and the SHA-256 it records.

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <unistd.h>

#include "batch/journal.h"
#include "batch/sha256.h"
#include "batch/shard.h"
#include "support/pdf_fixtures.h"

namespace fs = std::filesystem;
using namespace nuvra::batch;
using nuvra::testing::readFile;
using nuvra::testing::TempDir;
using nuvra::testing::writeFile;

namespace {

JournalRecord sampleRecord(const std::string& path, Outcome outcome) {
    JournalRecord r;
    r.path = path;
    r.size = 1234;
    // This value is odd and above 2^53, so passing it through a double would round it to a
    // multiple of 256 and the round trip's comparison of mtimeNs would fail.
    r.mtimeNs = 1700000000123456789;
    r.sha256 = std::string(64, 'a');
    r.level = "b";
    r.options = "ua=0,subset-fonts=0,receipt=0";
    r.version = "v1";
    r.outcome = outcome;
    // The quotes and the line break must be escaped when the record is written; a raw line break
    // would split the record over two journal lines, which the round trip checks by looking for
    // the first '\n'.
    r.message = "Errore durante la conversione: \"quoted\"\nline";
    if (outcome == Outcome::Refused) r.rules = {"6.2.11.4.1-1", "6.7.3.4-1"};
    r.output = "/out/" + path;
    r.seconds = 1.25;
    r.peakMemoryKB = 5000;
    r.host = "h";
    r.shard = "2/3";
    r.time = "2026-01-01T00:00:00.000Z";
    return r;
}

// Collects the records in the order the reader hands them over. A failed read is reported with
// EXPECT, so the caller still gets what came before it.
std::vector<JournalRecord> readAll(const std::string& path) {
    std::vector<JournalRecord> records;
    EXPECT_TRUE(readJournal(path, [&](JournalRecord&& r) { records.push_back(std::move(r)); }));
    return records;
}

} // namespace

TEST(Journal, RecordsSurviveTheRoundTripWithEveryOutcome) {
    for (Outcome o : {Outcome::Converted, Outcome::Refused, Outcome::Failed, Outcome::Timeout,
                      Outcome::Crashed, Outcome::OutOfMemory}) {
        const auto r = sampleRecord("a b/è.pdf", o);
        const std::string line = recordLine(r);
        ASSERT_EQ(line.back(), '\n');
        ASSERT_EQ(line.find('\n'), line.size() - 1) << "one record, one line";
        auto back = parseRecordLine(line);
        ASSERT_TRUE(back) << line;
        EXPECT_EQ(back->path, r.path);
        EXPECT_EQ(back->mtimeNs, r.mtimeNs);
        EXPECT_EQ(back->outcome, o);
        EXPECT_EQ(back->message, r.message);
        EXPECT_EQ(back->rules, r.rules); // the rules an output broke, for refusals by the check
        EXPECT_EQ(back->shard, "2/3");
    }
    // Well-formed JSON is not enough: a line with just a path is turned down.
    EXPECT_FALSE(parseRecordLine("{\"path\":\"a.pdf\"}"));
    EXPECT_FALSE(parseRecordLine("not json"));
}

// A power loss in the middle of an append leaves a partial last line: reading skips it, and the
// next writer cuts it so that its own record starts on a line of its own.
TEST(Journal, CutLastLineIsReadWithoutErrorAndDroppedOnAppend) {
    TempDir dir;
    const std::string path = (dir.path() / ".restor" / "journal.jsonl").string();
    {
        // The test does not create .restor, so opening must. The inner block destroys this writer
        // before the path is opened again, since a second writer is refused while the first one
        // lives.
        auto writer = JournalWriter::open(path);
        ASSERT_TRUE(writer) << writer.error().message();
        ASSERT_TRUE(writer->append(sampleRecord("one.pdf", Outcome::Converted)));
    }
    const std::string second = recordLine(sampleRecord("two.pdf", Outcome::Converted));
    writeFile(path, readFile(path) + second.substr(0, second.size() / 2));
    auto records = readAll(path);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].path, "one.pdf");

    {
        auto writer = JournalWriter::open(path);
        ASSERT_TRUE(writer);
        ASSERT_TRUE(writer->append(sampleRecord("three.pdf", Outcome::Refused)));
    }
    records = readAll(path);
    // Had the fragment stayed, the record of three.pdf would have been glued to it and the joined
    // line could not be read as a record.
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].path, "three.pdf");
    EXPECT_EQ(records[1].outcome, Outcome::Refused);
}

TEST(Journal, SecondWriterOfTheSameJournalIsRefused) {
    TempDir dir;
    const std::string path = (dir.path() / "journal.jsonl").string();
    auto first = JournalWriter::open(path);
    ASSERT_TRUE(first);
    // Both writers are alive in one process, so the lock must also hold between two opens by the
    // same process; POSIX fcntl record locks, for one, would let the second through.
    auto second = JournalWriter::open(path);
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message().find("un'altra esecuzione"), std::string::npos);
}

TEST(Journal, NamesPerShard) {
    EXPECT_EQ(journalName(""), "journal.jsonl");
    // A slash cannot stand in a file name, so 2/3 becomes 2-of-3, and shards that share a folder
    // keep separate journals.
    EXPECT_EQ(journalName("2/3"), "journal-2-of-3.jsonl");
    EXPECT_EQ(journalName("12/40"), "journal-12-of-40.jsonl");
}

// K counts from 1 to N and nothing may follow or be left out: 3/3 passes, while 0/3, 4/3 and 1/3x
// do not.
TEST(Shard, ParsesKOfNOnly) {
    struct Case {
        const char* text;
        bool valid;
    } cases[] = {{"1/1", true}, {"3/3", true}, {"2/10", true}, {"0/3", false}, {"4/3", false},
                 {"1/0", false}, {"a/3", false}, {"1/", false}, {"13", false},  {"-1/3", false},
                 {"1/3x", false}, {"", false}};
    for (const auto& c : cases) EXPECT_EQ(parseShard(c.text).has_value(), c.valid) << c.text;
    EXPECT_EQ(shardLabel(*parseShard("2/5")), "2/5");
    EXPECT_EQ(shardLabel(Shard{}), "");
}

// Every path belongs to exactly one shard, the split is not lopsided, and the hash is fixed (a
// different value on another machine or release would move files between shards).
TEST(Shard, EachPathInExactlyOneShardAndTheHashIsFixed) {
    // These literals pin the function itself: another hash could split the paths just as evenly
    // and pass the checks below.
    EXPECT_EQ(stableHash(""), 0xcbf29ce484222325ull);
    EXPECT_EQ(stableHash("a"), 0xaf63dc4c8601ec8cull);
    std::size_t perShard[3] = {};
    for (int i = 0; i < 3000; ++i) {
        const std::string path = "folder " + std::to_string(i % 7) + "/file-" + std::to_string(i) + ".pdf";
        int owners = 0;
        for (unsigned k = 1; k <= 3; ++k)
            if (inShard(path, Shard{k, 3})) {
                ++owners;
                ++perShard[k - 1];
            }
        // Zero owners would mean a file that no shard takes, two a file handled twice.
        ASSERT_EQ(owners, 1) << path;
    }
    // An even split gives 1000 paths a shard; the limit of 800 leaves room for the spread of the
    // hash.
    for (std::size_t n : perShard) EXPECT_GT(n, 800u);
}

TEST(Sha256, KnownDigests) {
    auto digest = [](const std::string& text) {
        Sha256 h;
        h.update(text.data(), text.size());
        return h.hexDigest();
    };
    EXPECT_EQ(digest(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digest("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    // The text has 56 bytes: with the padding byte and the 8-byte length that makes 65, one more
    // than a block, so finishing it needs a second block.
    EXPECT_EQ(digest("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Fed in uneven pieces across block boundaries: the same as at once.
    const std::string million(1000000, 'a');
    Sha256 pieces;
    for (std::size_t at = 0; at < million.size();) {
        // Sizes start at 1, 2, 4 and reach 64 at offset 63, which crosses a block boundary. The
        // added 1 keeps the loop moving, and the minimum stops it at the end of the text.
        const std::size_t n = std::min<std::size_t>(million.size() - at, 1 + at % 97);
        pieces.update(million.data() + at, n);
        at += n;
    }
    EXPECT_EQ(pieces.hexDigest(), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0");
}
