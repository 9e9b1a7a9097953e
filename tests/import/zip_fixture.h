// Test fixture: writes small ZIP archives at test time, with room to set any
// directory field wrong on purpose. Deflate members come from zlib.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "runtime/import/digest.h"

namespace qel::import_test {

// Raw RFC 1951 stream of `data` as zlib writes it.
inline std::vector<std::uint8_t> zlib_deflate(const std::vector<std::uint8_t>& data, int level = 6,
                                              int strategy = Z_DEFAULT_STRATEGY, int window_bits = 15,
                                              int mem_level = 8) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -window_bits, mem_level, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2 failed");
    std::vector<std::uint8_t> out(deflateBound(&z, uLong(data.size())) + 16);
    z.next_in = const_cast<Bytef*>(data.data());
    z.avail_in = uInt(data.size());
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    const int rc = deflate(&z, Z_FINISH);
    deflateEnd(&z);
    if (rc != Z_STREAM_END) throw std::runtime_error("deflate failed");
    out.resize(z.total_out);
    return out;
}

struct ZipEntry {
    ZipEntry(std::string name_, std::vector<std::uint8_t> data_, std::uint16_t method_ = 8)
        : name(std::move(name_)), data(std::move(data_)), method(method_) {}
    std::string name;
    std::vector<std::uint8_t> data;
    std::uint16_t method = 8;  // 0 stored, 8 Deflate, anything else as given
    // Directory fields that default to the truth about `data`.
    std::optional<std::uint32_t> crc;
    std::optional<std::uint32_t> compressed_size;
    std::optional<std::uint32_t> uncompressed_size;
    std::optional<std::vector<std::uint8_t>> payload;  // member bytes as stored, instead of `data` packed
    std::string extra;
    std::string comment;
};

struct ZipLayout {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> local_offsets;
    std::vector<std::uint64_t> directory_offsets;
    std::uint64_t directory_at = 0;
    std::uint64_t end_at = 0;
};

inline void put16(std::vector<std::uint8_t>& v, std::uint32_t x) {
    v.push_back(std::uint8_t(x));
    v.push_back(std::uint8_t(x >> 8));
}
inline void put32(std::vector<std::uint8_t>& v, std::uint32_t x) {
    put16(v, x & 0xFFFF);
    put16(v, x >> 16);
}
inline void set32(std::vector<std::uint8_t>& v, std::uint64_t at, std::uint32_t x) {
    for (int i = 0; i < 4; ++i) v.at(at + i) = std::uint8_t(x >> (8 * i));
}
inline void set16(std::vector<std::uint8_t>& v, std::uint64_t at, std::uint32_t x) {
    v.at(at) = std::uint8_t(x);
    v.at(at + 1) = std::uint8_t(x >> 8);
}

inline ZipLayout build_zip(const std::vector<ZipEntry>& entries, const std::string& archive_comment = {}) {
    ZipLayout z;
    auto& out = z.bytes;
    struct Packed {
        std::vector<std::uint8_t> payload;
        std::uint32_t crc, csize, usize;
    };
    std::vector<Packed> packed;
    for (const auto& e : entries) {
        Packed p;
        if (e.payload)
            p.payload = *e.payload;
        else if (e.method == 8)
            p.payload = zlib_deflate(e.data);
        else
            p.payload = e.data;
        p.crc = e.crc.value_or(qel::import::crc32(e.data.data(), e.data.size(), 0));
        p.csize = e.compressed_size.value_or(std::uint32_t(p.payload.size()));
        p.usize = e.uncompressed_size.value_or(std::uint32_t(e.data.size()));
        z.local_offsets.push_back(out.size());
        put32(out, 0x04034B50u);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method);
        put32(out, 0);  // time and date
        // The local header's sizes and CRC are written as zero on purpose:
        // the reader must take them from the directory.
        put32(out, 0);
        put32(out, 0);
        put32(out, 0);
        put16(out, std::uint32_t(e.name.size()));
        put16(out, std::uint32_t(e.extra.size()));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.extra.begin(), e.extra.end());
        out.insert(out.end(), p.payload.begin(), p.payload.end());
        packed.push_back(std::move(p));
    }
    z.directory_at = out.size();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const auto& e = entries[i];
        const auto& p = packed[i];
        z.directory_offsets.push_back(out.size());
        put32(out, 0x02014B50u);
        put16(out, 20);
        put16(out, 20);
        put16(out, 0);
        put16(out, e.method);
        put32(out, 0);
        put32(out, p.crc);
        put32(out, p.csize);
        put32(out, p.usize);
        put16(out, std::uint32_t(e.name.size()));
        put16(out, std::uint32_t(e.extra.size()));
        put16(out, std::uint32_t(e.comment.size()));
        put16(out, 0);
        put16(out, 0);
        put32(out, 0);
        put32(out, std::uint32_t(z.local_offsets[i]));
        out.insert(out.end(), e.name.begin(), e.name.end());
        out.insert(out.end(), e.extra.begin(), e.extra.end());
        out.insert(out.end(), e.comment.begin(), e.comment.end());
    }
    const std::uint64_t directory_size = out.size() - z.directory_at;
    z.end_at = out.size();
    put32(out, 0x06054B50u);
    put16(out, 0);
    put16(out, 0);
    put16(out, std::uint32_t(entries.size()));
    put16(out, std::uint32_t(entries.size()));
    put32(out, std::uint32_t(directory_size));
    put32(out, std::uint32_t(z.directory_at));
    put16(out, std::uint32_t(archive_comment.size()));
    out.insert(out.end(), archive_comment.begin(), archive_comment.end());
    return z;
}

inline void put64(std::vector<std::uint8_t>& v, std::uint64_t x) {
    put32(v, std::uint32_t(x));
    put32(v, std::uint32_t(x >> 32));
}

// `z` as a ZIP64 writer leaves it: the ZIP64 end record and its locator
// before the end record, whose entry counts read 0xFFFF.
inline ZipLayout as_zip64(ZipLayout z, std::uint64_t entries) {
    std::vector<std::uint8_t> records;
    const std::uint64_t record_at = z.end_at;
    put32(records, 0x06064B50u);
    put64(records, 44);
    put16(records, 45);
    put16(records, 45);
    put32(records, 0);
    put32(records, 0);
    put64(records, entries);
    put64(records, entries);
    put64(records, z.end_at - z.directory_at);
    put64(records, z.directory_at);
    put32(records, 0x07064B50u);
    put32(records, 0);
    put64(records, record_at);
    put32(records, 1);
    z.bytes.insert(z.bytes.begin() + std::ptrdiff_t(z.end_at), records.begin(), records.end());
    z.end_at += records.size();
    set16(z.bytes, z.end_at + 8, 0xFFFF);
    set16(z.bytes, z.end_at + 10, 0xFFFF);
    return z;
}

// `count` small stored members "m<i>.bin" and then `last`: an archive whose
// end record's 16-bit count wraps past 65,535.
inline ZipLayout build_crowded_zip(std::size_t count, ZipEntry last) {
    std::vector<ZipEntry> entries;
    entries.reserve(count + 1);
    for (std::size_t i = 0; i < count; ++i) entries.emplace_back("m" + std::to_string(i) + ".bin", std::vector<std::uint8_t>{1}, 0);
    entries.push_back(std::move(last));
    return build_zip(entries);
}

// Writes an archive whose first member is `hole` bytes of nothing, stored
// as a hole in the file (no disk space), followed by `members`: a ROM set of
// any size in a few blocks of real data. Returns the file's size.
inline std::uint64_t write_zip_with_hole(const std::string& path, std::vector<ZipEntry> members, std::uint64_t hole) {
    ZipEntry junk("tolvank/attract.mov", {}, 0);
    junk.compressed_size = junk.uncompressed_size = std::uint32_t(hole);
    members.insert(members.begin(), junk);
    ZipLayout z = build_zip(members);
    // The junk's data is the hole between its local header and the next.
    const std::uint64_t cut = z.local_offsets[1];
    for (std::size_t i = 1; i < z.directory_offsets.size(); ++i)
        set32(z.bytes, z.directory_offsets[i] + 42, std::uint32_t(z.local_offsets[i] + hole));
    set32(z.bytes, z.end_at + 16, std::uint32_t(z.directory_at + hole));
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(z.bytes.data()), std::streamsize(cut));
    }
    std::filesystem::resize_file(path, cut + hole);
    std::ofstream rest(path, std::ios::binary | std::ios::app);
    rest.write(reinterpret_cast<const char*>(z.bytes.data() + cut), std::streamsize(z.bytes.size() - cut));
    if (!rest.flush()) throw std::runtime_error("cannot write " + path);
    return z.bytes.size() + hole;
}

}  // namespace qel::import_test
