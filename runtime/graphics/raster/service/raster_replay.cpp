// Voodoo2 raster service: replay of decoded command-FIFO packets, element by
// element, with the packet's words attached to any failure.
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <variant>

#include "runtime/graphics/glide/packet_decoder.h"
#include "runtime/graphics/raster/service/voodoo_raster_impl.h"

namespace qel::graphics {
namespace {

void append_hex(std::string& out, uint32_t v) {
    // Two quotes, eight digits and the terminator need 11 bytes. The quotes are there because JSON
    // has no hexadecimal numbers.
    char buffer[12];
    std::snprintf(buffer, sizeof buffer, "\"%08x\"", v);
    out += buffer;
}

// QEL_FIFO_PACKET_V1: the packet's address, header and words as compact JSON.
std::string packet_record(const glide::Packet& packet) {
    std::string out;
    // Each word takes ten characters of quoted hex plus a comma, hence 11 per word.
    out.reserve(48 + packet.words.size() * 11);
    out += "{\"address\":";
    append_hex(out, packet.address);
    out += ",\"header\":";
    append_hex(out, packet.header);
    out += ",\"words\":[";
    for (size_t i = 0; i < packet.words.size(); ++i) {
        if (i) out += ',';
        append_hex(out, packet.words[i]);
    }
    out += "]}";
    return out;
}

}  // namespace

// Applies the items in packet order and sums what register writes and vertex batches return;
// memory writes add nothing. There is no rollback: when an item fails, the effects of the earlier
// ones remain.
int64_t VoodooRaster::Impl::replay(const glide::Packet& packet) {
    int64_t total = 0;
    try {
        for (const glide::Packet::Item& item : packet.items) {
            std::visit(
                [&](const auto& element) {
                    using T = std::decay_t<decltype(element)>;
                    if constexpr (std::is_same_v<T, glide::RegisterWrite>) {
                        total += write_register(element.target, element.value);
                    } else if constexpr (std::is_same_v<T, glide::MemoryWrite>) {
                        for (size_t i = 0; i < element.data.size(); ++i) {
                            // Computed in 64 bits so that running past the 32-bit range is seen
                            // instead of wrapping to address 0. Starting at 0xFFFFFFFC, the second
                            // word gives 0x100000000 and is refused, after the first has been
                            // written.
                            const uint64_t a = uint64_t(element.address) + 4 * uint64_t(i);
                            if (a > 0xFFFFFFFFull) raster_refusal("memory packet address overflow");
                            const uint32_t word = element.data[i];
                            if (element.space == 2) {
                                write_lfb(uint32_t(a), word, 0xFFFFFFFF);
                            } else if (element.space == 3) {
                                write_texture(uint32_t(a), word);
                            } else {
                                if (a + 4 > kFrameBufferBytes) raster_refusal("linear framebuffer packet out of bounds");
                                // Queued drawing may still use this memory, so it has to finish
                                // before the bytes change.
                                drain();
                                std::memcpy(fb.memory + a, &word, 4);
                            }
                        }
                    } else if constexpr (std::is_same_v<T, glide::VertexBatch>) {
                        total += append_batch(element);
                    } else {
                        // The remaining item type has no effect here unless it jumps, which is
                        // refused because this function sees only one packet.
                        if (element.jump) raster_refusal("FIFO control transfer must be resolved by the stream owner");
                    }
                },
                item);
        }
    } catch (const std::exception& failure) {
        // The original message stays at the front, but the exception type becomes
        // std::runtime_error, so callers can't catch the more specific one.
        throw std::runtime_error(std::string(failure.what()) + "; QEL_FIFO_PACKET_V1=" + packet_record(packet));
    }
    return total;
}

}  // namespace qel::graphics
