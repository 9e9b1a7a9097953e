// Sound program capture: the download watch and the program image.
#include "runtime/app/routes/sound_program_capture.h"

#include <cstdio>
#include <stdexcept>
#include <vector>

#include "runtime/board/hardware.h"
#include "runtime/platform/files/durable_file.h"
#include "runtime/sound/dsp/adsp2104.h"

namespace qel {

// Polls the sound DSP's download and writes the program to a text image once the game has sent
// words and started it. check() looks first without buffers and fetches the mask and words only
// when there is something to save; image_text() then renders them. The saved flag is set last, so
// a call that throws leaves it clear and the next call tries again. After a save, further calls
// return at once.
SoundProgramCapture::SoundProgramCapture(std::string path, std::ostream& out) : path_(std::move(path)), out_(out) {}

std::string SoundProgramCapture::image_text(const std::uint32_t* words, const std::uint8_t* mask,
                                            std::uint64_t& count) {
    std::string text;
    count = 0;
    bool in_run = false;
    char buf[16];
    for (std::uint32_t a = 0; a < kProgramWords; ++a) {
        // An address that was not downloaded, or whose word exceeds 24 bits, ends the run. Words
        // at 000E to 0011 give two lines, "000E:" and "0010:", with two words each, because lines
        // also break at multiples of 16.
        if (!mask[a] || words[a] > 0xFFFFFF) {
            if (in_run) text += '\n';
            in_run = false;
            continue;
        }
        // A line holds at most 16 words.
        if (in_run && (a % 16) == 0) {
            text += '\n';
            in_run = false;
        }
        if (!in_run) {
            std::snprintf(buf, sizeof buf, "%04X:", static_cast<unsigned>(a));
            text += buf;
            in_run = true;
        }
        std::snprintf(buf, sizeof buf, " %06X", static_cast<unsigned>(words[a]));
        text += buf;
        ++count;
    }
    if (in_run) text += '\n';
    return text;
}

bool SoundProgramCapture::check() {
    if (saved_) return true;
    std::uint64_t downloaded = 0;
    bool started = false;
    if (!qel_hardware_qsn_download_state(&downloaded, &started, nullptr, 0))
        throw std::runtime_error(std::string("sound program capture: ") + qel_hardware_last_error());
    if (downloaded == 0 || !started) return false;
    std::vector<std::uint8_t> mask(kProgramWords, 0);
    std::vector<std::uint32_t> words(kProgramWords, 0);
    // The second query is made for the mask; the words are copied separately, and both must
    // succeed.
    if (!qel_hardware_qsn_download_state(&downloaded, &started, mask.data(), mask.size()) ||
        !qel_hardware_copy_qsn_program(words.data(), words.size()))
        throw std::runtime_error(std::string("sound program capture: ") + qel_hardware_last_error());
    std::uint64_t count = 0;
    const std::string text = image_text(words.data(), mask.data(), count);
    // Possible although words were downloaded, when each exceeds 24 bits. Throwing here keeps an
    // empty image from being written.
    if (count == 0) throw std::runtime_error("sound program capture: the downloaded program holds no instruction word");
    write_file_durably(path_, text.data(), text.size());
    // The words this build's pre-decoded handlers cover, as the DSP's decode
    // cache looks them up.
    std::uint64_t handled = 0;
    // Uses the same test as image_text(), so the handled count cannot exceed the word count.
    for (std::uint32_t a = 0; a < kProgramWords; ++a)
        if (mask[a] && words[a] <= 0xFFFFFF && Adsp2104::fixed_lookup(words[a]) != nullptr) ++handled;
    out_ << "Sound program: " << count << " words downloaded to the DSP, saved to " << path_ << "; this build has "
         << "pre-decoded handlers for " << handled << " of them\n";
    saved_ = true;
    return true;
}

}  // namespace qel
