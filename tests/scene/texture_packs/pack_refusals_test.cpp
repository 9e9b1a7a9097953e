// Hostile and damaged packs: every case is refused with its line, the lookup
// fails (the game keeps its own texture) and nothing outside the pack is read.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <iterator>
#include <functional>

#include "runtime/scene/texture_packs/pack_limits.h"
#include "runtime/scene/texture_packs/texture_key.h"
#include "tests/scene/texture_packs/pack_fixture.h"

namespace qel::textures {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

// Runs a table of bad packs through the real lookup and checks that each one fails with its own
// refusal line. A case is a builder that writes files below the scratch folder and a piece of the
// line it should cause; expect_refused clears the folders, runs the builder, looks up one 4 x 4
// texture and reads the collected lines. The separate tests at the end cover the limit on repeated
// lines and two packs that resemble refused ones but must be served. The class is declared ahead
// because the case type and the fixture refer to each other.
class PackRefusalsTest;

// A builder only writes files; the lookup is left to expect_refused. The builders are lambdas in
// free functions, so they can use only the fixture's public folder accessors. The expected line is
// matched as a substring, which lets a case leave out the scratch folder's path.
struct Hostile {
    const char* name;
    // Builds the pack for the 4 x 4 texture `art` with key `key`; returns the
    // character to look up with (empty for none).
    std::function<std::string(PackRefusalsTest&, const Pixels& art, const std::string& key)> build;
    const char* line;  // part of the refusal line
};

class PackRefusalsTest : public PackTest {
protected:
    // Builds the case's pack afresh, looks the texture up and expects the
    // lookup to fail with only refusal lines, one of them the case's.
    void expect_refused(const Hostile& c);
};

// A file of `size` bytes that takes no disk space.
void sparse_file(const fs::path& path, std::uintmax_t size) {
    // resize_file needs an existing file, so an empty one is written first and then extended.
    write_text(path, "");
    fs::resize_file(path, size);
}

// A good 16 x 16 replacement for the 4 x 4 texture `art`.
std::vector<std::uint8_t> good_png(const Pixels& art) { return png_bytes(enlarge(art, 4, 4, 4), 16, 16); }

// The pack's index: keys and aliases that climb out, and index files over
// their budgets or outside the pack.
std::vector<Hostile> index_cases() {
    return {
        {"key that climbs out of the pack",
         [](PackRefusalsTest& t, const Pixels&, const std::string&) {
             // The climbing key is exactly 16 characters long, so a check of the length alone
             // would let it through; it is the digit check that must refuse it.
             write_text(t.world() / "index.txt", "../../../etc/pas png\n");
             return std::string();
         },
         "index.txt: line 1: key \"../../../etc/pas\" is not 16 lowercase hexadecimal digits"},
        {"alias that is an absolute path",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             write_text(t.world() / "index.txt", "\n\n" + key + " png@/etc/passwd.save\n");
             return std::string();
         },
         "index.txt: line 3: alias \"/etc/passwd.save\" is not 16 lowercase hexadecimal digits"},
        {"more keys than the budget",
         [](PackRefusalsTest& t, const Pixels&, const std::string&) {
             std::string text;
             // The loop runs to kMaxIndexKeys inclusive and writes 65537 distinct keys, one too
             // many. At 21 bytes a line the file is 1376277 bytes, well under the file budget, so
             // the key budget is what stops it.
             for (std::size_t i = 0; i <= kMaxIndexKeys; ++i) text += key_text(i + 1) + " png\n";
             write_text(t.world() / "index.txt", text);
             return std::string();
         },
         "line 65537: more than 65536 keys; the rest of the file is ignored"},
        {"index.txt larger than the budget",
         [](PackRefusalsTest& t, const Pixels&, const std::string&) {
             // One byte over the budget is the smallest size that must be refused, and it pins the
             // limit as inclusive.
             sparse_file(t.world() / "index.txt", kMaxIndexFileBytes + 1);
             return std::string();
         },
         "index.txt: 8388609 bytes, more than the 8388608 bytes allowed"},
        {"index.txt linked to a file outside",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.root() / "elsewhere.txt", key + " png\n");
             // expect_refused has removed the pack folder and create_symlink makes no parent
             // folders, so the folder is created here.
             fs::create_directories(t.world());
             fs::create_symlink(t.root() / "elsewhere.txt", t.world() / "index.txt");
             return std::string();
         },
         "index.txt: lies outside the pack folder"},
    };
}

// The pictures: links out, odd files, sizes over the budget and damaged or
// unaccepted PNG, JPEG and WebP data.
std::vector<Hostile> picture_cases() {
    return {
        {"picture linked to a file outside",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             // The picture behind the link is a good one of the right size, so only its place
             // outside the pack can be the reason to refuse it.
             write_bytes(t.root() / "outside.png", good_png(art));
             write_text(t.world() / "index.txt", key + " png\n");
             fs::create_symlink(t.root() / "outside.png", t.world() / (key + ".png"));
             return std::string();
         },
         ".png: lies outside the pack folder"},
        {"picture that is a pipe",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " webp\n");
             // Opening a pipe for reading normally waits for a writer, and here there is none: a
             // reader that opened the file before checking its kind would hang the test.
             if (::mkfifo((t.world() / (key + ".webp")).c_str(), 0600) != 0) throw std::runtime_error("mkfifo");
             return std::string();
         },
         ".webp: not a regular file"},
        {"picture larger than the budget",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " jpg\n");
             sparse_file(t.world() / (key + ".jpg"), kMaxImageFileBytes + 1);
             return std::string();
         },
         ".jpg: 33554433 bytes, more than the 33554432 bytes allowed"},
        {"picture whose header claims a huge size",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " png\n");
             // These dimensions must already fail when the header is read, with the line for an
             // unreadable picture and not the one for a wrong size.
             write_bytes(t.world() / (key + ".png"), png_header_only(60000, 60000));
             return std::string();
         },
         ".png: not a readable PNG or JPEG picture"},
        {"picture whose header claims the wrong size",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " png\n");
             // A 4096 x 4096 header is readable but does not fit the 4 x 4 texture. The missing
             // pixel data is not what gets reported, so the size has to be compared before any
             // pixels are decoded.
             write_bytes(t.world() / (key + ".png"), png_header_only(4096, 4096));
             return std::string();
         },
         "picture is 4096x4096; the texture needs 16x16"},
        {"truncated PNG",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             auto bytes = good_png(art);
             // The first half keeps the header with the right 16 x 16 size, so the picture passes
             // the size check and fails only when its pixels are decoded.
             bytes.resize(bytes.size() / 2);
             write_text(t.world() / "index.txt", key + " png\n");
             write_bytes(t.world() / (key + ".png"), bytes);
             return std::string();
         },
         ".png: damaged picture: it is"},
        {"JPEG that is not a picture",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " jpg\n");
             // The text starts with the bytes that open a JPEG and has no picture after them. The
             // space also ends the last hexadecimal escape in the literal.
             write_text(t.world() / (key + ".jpg"), "\xFF\xD8\xFF garbage");
             return std::string();
         },
         ".jpg: not a readable PNG or JPEG picture"},
        {"JPEG whose Huffman table lists too many symbols",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             auto bytes = jpeg_bytes(enlarge(art, 4, 4, 4), 16, 16);
             const std::size_t dht = jpeg_marker(bytes, 0xC4);
             // The sixteen bytes count the codes of each length from 1 to 16. Set to 0xFF they add
             // up to 16 * 255 = 4080 symbols, while a table can hold at most 256.
             for (int i = 0; i < 16; ++i) bytes[dht + 5 + i] = 0xFF;  // after FF C4, the length and the class byte
             write_text(t.world() / "index.txt", key + " jpg\n");
             write_bytes(t.world() / (key + ".jpg"), bytes);
             return std::string();
         },
         ".jpg: not a readable PNG or JPEG picture: it is damaged (Bogus Huffman table definition)"},
        {"baseline JPEG marked progressive",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             auto bytes = jpeg_bytes(enlarge(art, 4, 4, 4), 16, 16);
             // The frame marker goes from FF C0, baseline, to FF C2, progressive, and the scan
             // data stays as it was. The dimensions remain readable, so the failure comes in the
             // decode and gives the line for a damaged picture.
             bytes[jpeg_marker(bytes, 0xC0) + 1] = 0xC2;
             write_text(t.world() / "index.txt", key + " jpg\n");
             write_bytes(t.world() / (key + ".jpg"), bytes);
             return std::string();
         },
         ".jpg: damaged picture: it is damaged (Invalid progressive parameters"},
        {"truncated WebP",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             auto bytes = webp_bytes(enlarge(art, 4, 4, 4), 16, 16);
             // Only the last 8 bytes are cut, so the header still describes the whole 16 x 16
             // picture and the loss shows in the decode.
             bytes.resize(bytes.size() - 8);
             write_text(t.world() / "index.txt", key + " webp\n");
             write_bytes(t.world() / (key + ".webp"), bytes);
             return std::string();
         },
         ".webp: damaged WebP picture"},
        {"WebP that is not a picture",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " webp\n");
             write_text(t.world() / (key + ".webp"), "RIFF....WEBPVP8 nonsense");
             return std::string();
         },
         ".webp: not a readable WebP picture"},
        {"empty picture",
         [](PackRefusalsTest& t, const Pixels&, const std::string& key) {
             write_text(t.world() / "index.txt", key + " webp\n");
             write_text(t.world() / (key + ".webp"), "");
             return std::string();
         },
         ".webp: empty file"},
    };
}

// The folders: CURRENT naming no version folder or one outside, character
// and monster folders linked out, and too many monster folders.
std::vector<Hostile> folder_cases() {
    return {
        {"CURRENT naming the parent folder",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             // A complete, usable pack is put in the parent folder. If \"..\" were followed the
             // lookup would succeed, so the case fails on more than a missing message.
             write_text(t.root() / "index.txt", key + " png\n");
             write_bytes(t.root() / (key + ".png"), good_png(art));
             write_text(t.world() / "CURRENT", "..\n");
             return std::string();
         },
         "CURRENT: first line \"..\" is not a version folder"},
        {"CURRENT naming a version linked outside",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             // The linked version folder is a complete pack too, and its name in CURRENT is a
             // plain one; only the place the link leads to is wrong.
             write_text(t.root() / "outside" / "index.txt", key + " png\n");
             write_bytes(t.root() / "outside" / (key + ".png"), good_png(art));
             write_text(t.world() / "CURRENT", "spring\n");
             fs::create_directory_symlink(t.root() / "outside", t.world() / "spring");
             return std::string();
         },
         "spring: lies outside the pack folder"},
        {"CURRENT with a path in it",
         [](PackRefusalsTest& t, const Pixels&, const std::string&) {
             write_text(t.world() / "CURRENT", "/etc\n");
             return std::string();
         },
         "CURRENT: first line is not a folder name"},
        {"character folder linked outside",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             write_text(t.root() / "outside" / "index.txt", key + " png\n");
             write_bytes(t.root() / "outside" / (key + ".png"), good_png(art));
             // Only the last folder of the character's path is a link. The path is returned so
             // that the lookup asks for this character and reaches it.
             fs::create_directories(t.characters() / "players" / "war");
             fs::create_directory_symlink(t.root() / "outside", t.characters() / "players" / "war" / "red00");
             return std::string("players/war/red00");
         },
         "red00: lies outside"},
        {"monster folder linked outside",
         [](PackRefusalsTest& t, const Pixels& art, const std::string& key) {
             write_text(t.root() / "outside" / "index.txt", key + " png\n");
             write_bytes(t.root() / "outside" / (key + ".png"), good_png(art));
             // The monster packs are consulted for an ordinary world lookup, so no character is
             // returned here.
             fs::create_directories(t.characters() / "monsters");
             fs::create_directory_symlink(t.root() / "outside", t.characters() / "monsters" / "bat");
             return std::string();
         },
         "bat: lies outside"},
        {"more monster folders than the budget",
         [](PackRefusalsTest& t, const Pixels&, const std::string&) {
             // This makes 257 folders, m0 to m256, one more than the budget. None holds an index,
             // so the lookup finds no replacement in those that are read.
             for (std::size_t i = 0; i <= kMaxMonsterFolders; ++i)
                 fs::create_directories(t.characters() / "monsters" / ("m" + std::to_string(i)));
             return std::string();
         },
         "monsters: more than 256 monster folders; some are not read"},
    };
}

// All cases share one scratch folder, so each run starts by removing what the last one built. The
// new revision makes the lookup read the new files instead of an index cached for the previous
// case. Files written straight into the root stay, since a lookup reaches them only through a link
// or a CURRENT that the case itself creates.
void PackRefusalsTest::expect_refused(const Hostile& c) {
    SCOPED_TRACE(c.name);
    fs::remove_all(world());
    fs::remove_all(characters());
    fs::remove_all(root() / "outside");
    reread();
    const auto art = pattern(4, 4, 21);
    const std::string key = key_of(art, 4, 4);
    const std::string character = c.build(*this, art, key);
    std::vector<std::uint8_t> out;
    std::uint32_t scale = 0;
    // Passing &scale means that an 8x picture is accepted as well, so a size refusal may name a
    // second size after the 16x16 that the case looks for.
    EXPECT_FALSE(replacement(art.data(), 4, 4, out, false, &scale, character, packs));
    const auto lines = take_lines();
    bool found = false;
    for (const auto& line : lines) {
        // rfind with position 0 can match only at the start of the line, so it tests for the
        // prefix without searching the rest.
        EXPECT_EQ(line.rfind("HD texture pack refused: ", 0), 0u) << line;
        found = found || line.find(c.line) != std::string::npos;
    }
    // A case may produce further lines beside its own, so one match is enough. The first line is
    // quoted only when there is one, because front() on an empty vector is undefined.
    EXPECT_TRUE(found) << "expected a line with: " << c.line << "\ngot " << lines.size() << " lines"
                       << (lines.empty() ? std::string() : ", first: " + lines.front());
}

TEST_F(PackRefusalsTest, EachHostileCaseGivesItsLine) {
    for (const auto& cases : {index_cases(), picture_cases(), folder_cases()})
        for (const Hostile& c : cases) expect_refused(c);
}

TEST_F(PackRefusalsTest, ManyBadLinesGiveAFewLinesAndACount) {
    std::string text;
    // The bad key has the right length of 16, but Z is not a hexadecimal digit, so each of the 20
    // lines is refused.
    for (int i = 0; i < 20; ++i) text += "ZZZZZZZZZZZZZZZZ png\n";
    const auto art = pattern(4, 4, 22);
    text += key_of(art, 4, 4) + " png\n";
    write_text(world() / "index.txt", text);
    write_bytes(world() / (key_of(art, 4, 4) + ".png"), png_bytes(enlarge(art, 4, 4, 4), 16, 16));
    std::vector<std::uint8_t> out;
    // The good line after the bad ones still serves its key.
    EXPECT_TRUE(replacement(art.data(), 4, 4, out, false, nullptr, "", packs));
    const auto lines = take_lines();
    // Eight bad lines are reported in full and the ninth line counts the rest: 20 - 8 = 12.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_NE(lines.back().find("index.txt: 12 further lines refused"), std::string::npos) << lines.back();
}

TEST_F(PackRefusalsTest, PngBytesThatLookLikeJpegTablesAreNotRefused) {
    const auto art = pattern(4, 4, 24);
    const std::string key = key_of(art, 4, 4);
    // A table marker and its head, sixteen bytes of 0xFF and a frame marker.
    std::vector<std::uint8_t> lookalike(5 + 16 + 2, 0xFF);
    // The layout matches the table in the refused Huffman case: marker, two length bytes and class
    // byte, then sixteen counts of 0xFF. With the final FF C2 it makes 23 bytes. Inside a PNG text
    // chunk they are plain data, so a check for JPEG tables must not be applied to them.
    const std::uint8_t head[] = {0xFF, 0xC4, 0x00, 0x20, 0x00};
    std::copy(std::begin(head), std::end(head), lookalike.begin());
    lookalike.back() = 0xC2;
    write_bytes(world() / (key + ".png"), png_with_text(png_bytes(enlarge(art, 4, 4, 4), 16, 16), lookalike));
    write_text(world() / "index.txt", key + " png\n");
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(replacement(art.data(), 4, 4, out, false, nullptr, "", packs));
    EXPECT_EQ(out, enlarge(art, 4, 4, 4));
    EXPECT_TRUE(take_lines().empty());
}

TEST_F(PackRefusalsTest, LinksInsideThePackAreFollowed) {
    const auto art = pattern(4, 4, 23);
    const std::string key = key_of(art, 4, 4);
    write_bytes(world() / "art" / "shared.png", png_bytes(enlarge(art, 4, 4, 4), 16, 16));
    write_text(world() / "index.txt", key + " png\n");
    // What matters is where the link ends, not that it is a link: the target is in a subfolder of
    // the same pack, so it is served without a refusal line.
    fs::create_symlink(world() / "art" / "shared.png", world() / (key + ".png"));
    std::vector<std::uint8_t> out;
    EXPECT_TRUE(replacement(art.data(), 4, 4, out, false, nullptr, "", packs));
    EXPECT_TRUE(take_lines().empty());
}

}  // namespace
}  // namespace qel::textures
