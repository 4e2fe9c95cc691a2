// Replacement font catalogue: the embedded font set, the substitution table and name lookup.
#include "fixer/assets/assets.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <zlib.h>

#ifdef __linux__
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace nuvra;
using namespace nuvra::assets;

namespace {

// The catalogue file that GetFont returned for `name`, or the error text.
std::string fileFor(const std::string& name) {
    // Success and failure both become text, so a single EXPECT_EQ can check either: "arial" gives
    // "arimo.ttf", while an unknown name gives "error: " followed by the message.
    auto bytes = GetFont(name);
    if (!bytes) return "error: " + bytes.error().message();
    // Maps the returned bytes back to their catalogue entry, so the tests can tell which file was
    // chosen without comparing font contents. Null means the bytes belong to no entry, which gets
    // its own text and so matches no expected file name.
    const CatalogueFont* font = CatalogueFontFor(*bytes);
    return font ? std::string(font->fileName) : "bytes outside the font set";
}

// Walks the sfnt table directory: a 12-byte header with the big-endian table count at offset 4,
// then 16-byte records that each start with a tag. `tag` must be exactly four characters, padded
// with spaces as in "CFF ", or nothing can match.
bool hasTable(std::string_view font, std::string_view tag) {
    // The u16 lambda does not check its range, so the header must be known to be there before the
    // count is read.
    if (font.size() < 12) return false;
    auto u16 = [&](size_t at) {
        // Going through unsigned char matters where plain char is signed: a byte such as 0x80
        // would otherwise be sign-extended and spoil the high bits.
        return static_cast<unsigned>(static_cast<unsigned char>(font[at])) << 8 |
               static_cast<unsigned char>(font[at + 1]);
    };
    unsigned numTables = u16(4);
    // The second condition stops at the last whole record, whatever the count claims. With 28
    // bytes and a count of 5, record 0 ends at 12 + 16 = 28 and is read; record 1 would end at 44
    // and ends the loop.
    for (unsigned i = 0; i < numTables && 12 + 16 * i + 16 <= font.size(); ++i) {
        if (font.substr(12 + 16 * i, 4) == tag) return true;
    }
    return false;
}

#ifdef __linux__
// CRC-32 over all the bytes. Besides giving a value to compare, the call reads every byte, which
// brings the pages under them into the process; the residency test relies on that effect.
uLong checksum(std::string_view bytes) {
    return crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(bytes.data()),
                 static_cast<uInt>(bytes.size()));
}

// Fully mapped bytes have present == spanned, and released ones have present == 0. A failed
// measurement is reported as {SIZE_MAX, 0}, which satisfies neither check, so it cannot pass for a
// result.
struct Residency {
    size_t present = 0; // pages mapped into this process right now
    size_t spanned = 0; // pages the bytes lie on
};

// Which of the memory pages under `bytes` are mapped (the "present" bit of /proc/self/pagemap).
Residency residency(std::string_view bytes) {
    // The pagemap file is indexed by address divided by the page size, so the counts hold for a
    // system with 4096-byte pages.
    const std::uintptr_t pageSize = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(bytes.data());
    const auto first = start / pageSize;
    // The last page is inclusive, and `bytes` must not be empty because of the - 1. Four bytes at
    // address 8190 end at 8193, so they lie on pages 1 and 2.
    const auto last = (start + bytes.size() - 1) / pageSize;
    // The file only answers reads of whole 8-byte entries, so no buffered stream.
    int fd = open("/proc/self/pagemap", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {SIZE_MAX, 0};
    Residency result;
    for (auto page = first; page <= last; ++page) {
        std::uint64_t entry = 0;
        // Entry n of the file sits at offset n * 8. On an error or a short read the counts so far
        // are dropped, and the loop is left by break so that the descriptor is still closed.
        if (pread(fd, &entry, sizeof entry, static_cast<off_t>(page * sizeof entry)) !=
            static_cast<ssize_t>(sizeof entry)) {
            result = {SIZE_MAX, 0};
            break;
        }
        ++result.spanned;
        // The present flag is bit 63, the highest one, so the shift leaves nothing else of the
        // entry.
        if (entry >> 63) ++result.present;
    }
    close(fd);
    return result;
}
#endif

} // namespace

#ifdef __linux__
// The order carries the proof: read every font so its pages are mapped, release them, see that
// none is mapped, and only then read everything again to compare contents.
TEST(FontSet, ReleasingItsPagesFreesResidentMemoryAndKeepsEveryByte) {
    std::vector<uLong> before;
    for (size_t i = 0; i < kFontSetSize; ++i) {
        const CatalogueFont& font = fontSet()[i];
        // Reading both forms here maps their pages; without it, finding no mapped page later would
        // prove nothing about the release. The two checksums are folded into one value per font,
        // stored at the font's index.
        before.push_back(checksum(font.bytes) ^ checksum(font.deflated));
        Residency read = residency(font.bytes);
        // This also stops the test when pagemap cannot be read, since SIZE_MAX never equals the
        // zero pages spanned.
        ASSERT_EQ(read.present, read.spanned) << "every page just read is mapped";
    }
    ReleaseFontPages();
    // All checked before any is read again: a read maps neighbouring pages as well.
    for (size_t i = 0; i < kFontSetSize; ++i) {
        const CatalogueFont& font = fontSet()[i];
        SCOPED_TRACE(std::string(font.fileName));
        // Residency counts the partly covered pages at both ends too, so the font data must not
        // share an edge page with anything that stays mapped.
        EXPECT_EQ(residency(font.bytes).present, 0u);
        EXPECT_EQ(residency(font.deflated).present, 0u);
    }
    for (size_t i = 0; i < kFontSetSize; ++i) {
        const CatalogueFont& font = fontSet()[i];
        // Touching the released pages has to bring back the same contents. A changed byte in
        // either form shows up as a different combined checksum.
        EXPECT_EQ(checksum(font.bytes) ^ checksum(font.deflated), before[i]) << font.fileName;
    }
}
#endif

TEST(FontSet, HoldsTheThirtyTrueTypeFilesWithTheirZlibForms) {
    const std::vector<std::string> expected = {"arimo.ttf",
                                               "arimob.ttf",
                                               "arimobi.ttf",
                                               "arimoi.ttf",
                                               "tinos.ttf",
                                               "tinosb.ttf",
                                               "tinosbi.ttf",
                                               "tinosi.ttf",
                                               "cousine.ttf",
                                               "cousineb.ttf",
                                               "cousinebi.ttf",
                                               "cousinei.ttf",
                                               "carlito.ttf",
                                               "carlitob.ttf",
                                               "carlitobi.ttf",
                                               "carlitoi.ttf",
                                               "caladea.ttf",
                                               "caladeab.ttf",
                                               "caladeabi.ttf",
                                               "caladeai.ttf",
                                               "ebgaramond.ttf",
                                               "ebgaramondi.ttf",
                                               "amiri_regular.ttf",
                                               "LumenaraSymbol-Regular.ttf",
                                               "LumenaraDingbats-Regular.ttf",
                                               "NotoSansSymbols2-Regular.ttf",
                                               "NotoSansSymbols-Regular.ttf",
                                               "Symbola.ttf",
                                               "DroidSansFallbackFull.ttf",
                                               "NanumGothic.ttf"};
    // Equal sizes here, together with the set comparison at the end, rule out a duplicate that
    // hides a missing file. The order of the names is not checked.
    ASSERT_EQ(kFontSetSize, expected.size());
    std::set<std::string> names;
    for (size_t i = 0; i < kFontSetSize; ++i) {
        const CatalogueFont& font = fontSet()[i];
        SCOPED_TRACE(std::string(font.fileName));
        names.insert(std::string(font.fileName));
        // Each entry records its own position, so an entry found from its bytes can be traced back
        // to its place in the array.
        EXPECT_EQ(font.index, i);
        ASSERT_GT(font.bytes.size(), 10000u);
        // The length 4 has to be given: the literal starts with a zero byte, so a view built from
        // the pointer alone would be empty.
        EXPECT_EQ(font.bytes.substr(0, 4), std::string_view("\0\1\0\0", 4)); // TrueType sfnt
        EXPECT_TRUE(hasTable(font.bytes, "glyf"));
        EXPECT_FALSE(hasTable(font.bytes, "CFF "));

        // The stored zlib form is exactly what compress2 makes of the file at the default level.
        uLongf bound = compressBound(static_cast<uLong>(font.bytes.size()));
        // The buffer has zlib's worst-case size. `bound` goes into compress2 as the capacity and
        // comes out as the length actually written, which is why the string is cut to it
        // afterwards.
        std::string deflated(bound, '\0');
        ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &bound,
                            reinterpret_cast<const Bytef*>(font.bytes.data()),
                            static_cast<uLong>(font.bytes.size()), Z_DEFAULT_COMPRESSION),
                  Z_OK);
        deflated.resize(bound);
        // Byte equality depends on the zlib that is linked, since another deflate implementation
        // may produce a different but valid stream. Comparing inside EXPECT_TRUE keeps a failure
        // from printing whole fonts.
        EXPECT_TRUE(font.deflated == deflated);

        std::string inflated(font.bytes.size(), '\0');
        uLongf inflatedSize = static_cast<uLongf>(inflated.size());
        // The output buffer is exactly as large as the font, so a stream that inflates to more
        // makes uncompress fail, and one that inflates to less is caught by the size check.
        ASSERT_EQ(uncompress(reinterpret_cast<Bytef*>(inflated.data()), &inflatedSize,
                             reinterpret_cast<const Bytef*>(font.deflated.data()),
                             static_cast<uLong>(font.deflated.size())),
                  Z_OK);
        EXPECT_EQ(inflatedSize, font.bytes.size());
        EXPECT_TRUE(inflated == font.bytes);
    }
    EXPECT_EQ(names, std::set<std::string>(expected.begin(), expected.end()));
}

// Keys are written in their normalised form, lower case without spaces or punctuation, and targets
// are file stems to which ".ttf" is added for the comparison.
TEST(GetFont, EveryRowOfTheSubstitutionTable) {
    struct Group {
        std::string target;
        std::vector<std::string> keys;
    };
    // A family without a matching style falls back to the one it has: "garamondbold" goes to
    // ebgaramond and "garamondbolditalic" to ebgaramondi, as the font set holds no bold of either.
    const std::vector<Group> table = {
        {"arimo",
         {"arial", "arialmt", "arialnarrow", "arialrounded", "arialunicodems", "segoeui",
          "segoeuilight", "segoeuisemilight", "myriadpro", "myriadproregular", "gillsans", "futura",
          "helvetica", "trebuchetms", "tahoma", "verdana"}},
        {"arimob",
         {"arialbold", "arialboldmt", "arialblack", "arialnarrowbold", "arialroundedmtbold",
          "segoeuibold", "segoeuisemibold", "myriadprobold", "gillsansbold", "futurabold",
          "helveticabold"}},
        {"arimobi",
         {"arialbolditalic", "arialbolditalicmt", "arialnarrowbolditalic", "segoeuibolditalic",
          "myriadprobolditalic", "helveticabolditalic"}},
        {"arimoi",
         {"arialitalic", "arialitalicmt", "arialnarrowitalic", "segoeuilightitalic",
          "segoeuiitalic", "myriadproitalic", "myriadprolightitalic", "gillsansitalic",
          "futuraitalic", "helveticaitalic"}},
        {"tinos", {"times", "timesroman", "timesnewroman", "timesnewromanps", "timesnewromanpsmt"}},
        {"tinosb",
         {"timesbold", "timesnewromanbold", "timesnewromanpsbold", "timesnewromanpsmtbold",
          "timesnewromanpsboldmt"}},
        {"tinosbi",
         {"timesbolditalic", "timesnewromanbolditalic", "timesnewromanpsbolditalic",
          "timesnewromanpsmtbolditalic", "timesnewromanpsbolditalicmt"}},
        {"tinosi",
         {"timesitalic", "timesnewromanitalic", "timesnewromanpsitalic",
          "timesnewromanpsmtitalic", "timesnewromanpsitalicmt"}},
        {"cousine", {"courier", "couriernew", "couriernewpsmt"}},
        {"cousineb", {"courierbold", "couriernewbold", "couriernewpsmtbold", "couriernewpsboldmt"}},
        {"cousinebi", {"courierbolditalic", "couriernewbolditalic", "couriernewpsmtbolditalic",
                       "couriernewpsbolditalicmt"}},
        {"cousinei", {"courieritalic", "couriernewitalic", "couriernewpsmtitalic", "couriernewpsitalicmt"}},
        {"carlito", {"calibri"}},
        {"carlitob", {"calibribold"}},
        {"carlitobi", {"calibribolditalic"}},
        {"carlitoi", {"calibriitalic"}},
        {"caladea", {"cambria"}},
        {"caladeab", {"cambriabold"}},
        {"caladeabi", {"cambriabolditalic"}},
        {"caladeai", {"cambriaitalic"}},
        {"ebgaramond", {"garamond", "garamondbold"}},
        {"ebgaramondi", {"garamondbolditalic", "garamonditalic"}},
        {"LumenaraSymbol-Regular",
         {"segoeuisymbol", "segoeuiemoji", "symbol", "symbolbold", "symbolbolditalic",
          "symbolitalic"}},
        {"LumenaraDingbats-Regular",
         {"wingdings", "wingdings2", "wingdings3", "webdings", "zapfdingbats", "zapfdingbatsbold",
          "zapfdingbatsitalic", "itczapfdingbats"}},
    };
    std::set<std::string> keys;
    for (const auto& group : table) {
        for (const auto& key : group.keys) {
            // insert reports false for a key already seen, so a key listed under two targets fails
            // here and not just in the total.
            EXPECT_TRUE(keys.insert(key).second) << key;
            EXPECT_EQ(fileFor(key), group.target + ".ttf") << key;
        }
    }
    // Pins the number of distinct keys, so a row lost from the list above is noticed.
    EXPECT_EQ(keys.size(), 104u);
}

TEST(GetFont, NormalisesThenLooksUpDirectlyThenInTheTable) {
    // "TimesNewRomanPS-BoldItalicMT" becomes "timesnewromanpsbolditalicmt", a table key for
    // tinosbi. "Arimo" becomes "arimo", which is no key but is itself a file stem. The underscore
    // of "Amiri_Regular" has to survive normalisation, as it is part of the stem.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Arial,Bold", "arimob.ttf"},
        {"Arial-BoldMT", "arimob.ttf"},
        {"TimesNewRomanPS-BoldItalicMT", "tinosbi.ttf"},
        {"CourierNewPS-BoldMT", "cousineb.ttf"},
        {"Times New Roman", "tinos.ttf"},
        {"TimesNewRomanPSMT,Bold", "tinosb.ttf"},
        {"ArialMT", "arimo.ttf"},
        {"ARIAL", "arimo.ttf"},
        {"Times-Roman", "tinos.ttf"},
        {"Times-BoldItalic", "tinosbi.ttf"},
        {"Helvetica-Bold", "arimob.ttf"},
        {"Courier", "cousine.ttf"},
        {"Arimo", "arimo.ttf"},
        {"EB Garamond", "ebgaramond.ttf"},
        {"Tinos", "tinos.ttf"},
        {"Amiri_Regular", "amiri_regular.ttf"},
        {"Symbol", "LumenaraSymbol-Regular.ttf"},
        {"ZapfDingbats", "LumenaraDingbats-Regular.ttf"},
        {"Wingdings 2", "LumenaraDingbats-Regular.ttf"},
        {"Garamond,Bold", "ebgaramond.ttf"},
        // Lexical cleaning: the path stays inside the font set whatever the name holds.
        {"x/../arimob", "arimob.ttf"},
        {"..\\fonts\\Tinos", "tinos.ttf"},
        {"./cousine", "cousine.ttf"},
    };
    for (const auto& [name, file] : cases) EXPECT_EQ(fileFor(name), file) << name;
}

TEST(GetFont, UnknownNamesFailNamingTheFontAsPassed) {
    // No default font stands in for a miss. "Tinos-Bold" becomes "tinosbold", but the stem is
    // "tinosb"; "Amiri-Regular" loses its hyphen and so misses "amiri_regular"; the subset prefix
    // of "ABCDEF+Arial" is not stripped; and a name that already carries its extension is not
    // accepted.
    const std::vector<std::string> names = {
        "TimesNewRomanPS-BlackMT", // "timesnewromanpsblackmt": neither a stem nor a key
        "Helvetica-Oblique",
        "Courier-BoldOblique",
        "Tinos-Bold",
        "Amiri-Regular",
        "ABCDEF+Arial",
        "LumenaraSymbol-Regular", // the file stem is not reachable once normalised
        "../../../../etc/passwd",
        "/usr/share/fonts/truetype/croscore/Arimo-Regular",
        "..",
        "arimo.ttf",
    };
    for (const auto& name : names) {
        // The message must quote the caller's spelling, not the normalised one, so that it can be
        // matched to the name in the document.
        EXPECT_EQ(fileFor(name), "error: font " + name + " not found in assets") << name;
    }
    // An empty name is an ordinary miss; the two spaces are where the name would stand.
    EXPECT_EQ(fileFor(""), "error: font  not found in assets");
}

TEST(CleanPath, ResolvesElementsLexically) {
    // Works on the text alone. In "fonts/../../x.ttf" the first ".." cancels "fonts" and the
    // second has nothing left to cancel, so it stays; directly after a root it is dropped instead.
    // A path reduced to nothing becomes ".".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"fonts/arimo.ttf", "fonts/arimo.ttf"},
        {"fonts\\arimo.ttf", "fonts/arimo.ttf"},
        {"fonts/./a//b/../c.ttf", "fonts/a/c.ttf"},
        {"fonts/../../x.ttf", "../x.ttf"},
        {"/../x", "/x"},
        {"a/..", "."},
        {"", "."},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(CleanPath(in), out) << in;
}
