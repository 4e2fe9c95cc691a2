// The report of a run: counts, messages grouped across files, the slowest files.

#include <gtest/gtest.h>

#include "batch/summary.h"

using namespace nuvra::batch;

namespace {

// Each file counts 100 bytes in and, when converted, 1000 bytes out, so the totals checked below
// follow from the number of files.
JournalRecord finished(const std::string& path, Outcome outcome, const std::string& message,
                       double seconds) {
    JournalRecord r;
    r.path = path;
    r.outcome = outcome;
    r.message = message;
    r.seconds = seconds;
    r.size = 100;
    r.outputSize = outcome == Outcome::Converted ? 1000 : 0;
    return r;
}

} // namespace

TEST(Summary, CountsGroupsMessagesAcrossFilesAndKeepsTheSlowest) {
    Summary s;
    // These take 0 to 0.7 s, less than the two slowest failures added below.
    for (int i = 0; i < 8; ++i)
        s.add(finished("ok" + std::to_string(i) + ".pdf", Outcome::Converted, "fatto", i * 0.1));
    // The same failure in two files differs only by the file's path.
    s.add(finished("a b/x.pdf", Outcome::Refused,
                   "Errore durante la conversione: error reading PDF context: /in/a b/x.pdf: "
                   "invalid password",
                   5));
    s.add(finished("y.pdf", Outcome::Refused,
                   "Errore durante la conversione: error reading PDF context: /in/y.pdf: "
                   "invalid password",
                   0.5));
    // A run on Windows names the file with its separators.
    s.add(finished("c d/w.pdf", Outcome::Refused,
                   "Errore durante la conversione: error reading PDF context: C:\\in\\c d\\w.pdf: "
                   "invalid password",
                   0.2));
    s.add(finished("z.pdf", Outcome::Timeout, "Tempo massimo di conversione superato (1 s)", 1));
    s.addSkippedDone(3);
    s.addNotPdf(2);

    // 8 converted, 3 refused and 1 timed out; the 3 skipped and the 2 non-PDF files are not part
    // of it.
    EXPECT_EQ(s.finished(), 12u);
    EXPECT_EQ(s.notConverted(), 4u);
    const auto j = s.json();
    EXPECT_EQ(j["outcomes"]["converted"], 8);
    EXPECT_EQ(j["outcomes"]["refused"], 3);
    EXPECT_EQ(j["outcomes"]["timeout"], 1);
    EXPECT_EQ(j["skipped_done"], 3);
    EXPECT_EQ(j["bytes_in"], 1200);
    // 8 × 1000: the four failures add nothing here, though their 100 bytes each are in bytes_in,
    // 12 × 100.
    EXPECT_EQ(j["bytes_out"], 8000);
    // The three refusals become one message once their paths are replaced, blanks and backslashes
    // included; the timeout is the second.
    ASSERT_EQ(j["errors"].size(), 2u);
    EXPECT_EQ(j["errors"][0]["message"],
              "Errore durante la conversione: error reading PDF context: <file>: invalid password");
    EXPECT_EQ(j["errors"][0]["count"], 3);
    // Five of the twelve files are listed: 5, 1, 0.7 and 0.6 s, then a tie at 0.5 s between y.pdf
    // and ok5.pdf. Names are checked for the first two, whose order no tie can change.
    ASSERT_EQ(j["slowest"].size(), 5u);
    EXPECT_EQ(j["slowest"][0]["path"], "a b/x.pdf");
    EXPECT_EQ(j["slowest"][1]["path"], "z.pdf");

    const std::string text = s.text();
    EXPECT_NE(text.find("convertiti: 8"), std::string::npos) << text;
    EXPECT_NE(text.find("3 × Errore durante la conversione"), std::string::npos) << text;
    EXPECT_NE(text.find("File non PDF ignorati: 2"), std::string::npos) << text;
}
