// The menu's technique status: the adapter rules for the NVIDIA names over
// a GTX, an RTX 3080, an RTX 4070, an AMD card and lavapipe; the FSR and
// XeSS answers from the kit list; the Streamline checks; the answers kept
// once per process (ray tracing, the list) or per Streamline generation.
#include "runtime/gpu/stage_glue/technique_status.h"

#include <gtest/gtest.h>

#include <string>

namespace qel::gpu {
namespace {

// The Mesa number needs more than 16 bits, so the vendor has to stay a 32-bit value on its way
// through the adapter rules.
constexpr std::uint32_t kNvidia = 0x10DE, kAmd = 0x1002, kMesa = 0x10005;

// What the answers are made from, and how often each was asked.
struct Facts {
    bool ready = true;
    // The last value is the adapter's luid, which the support callback below checks when it is
    // asked.
    AdapterFacts adapter{"NVIDIA GeForce RTX 4070", kNvidia, 7};
    bool streamline = true, pending = false, wrapper = true;
    std::string streamline_error;
    int generation = 1;
    upscale::streamline::Support support;
    int rt_asks = 0, list_asks = 0, support_asks = 0;

    // The callbacks hold a pointer to this object, so it must stay in place and outlive the
    // TechniqueStatus made from them. In return, a test can change a field between two answers and
    // the next callback sees it; an answer already kept does not change.
    TechniqueSources sources() {
        TechniqueSources s;
        s.ready = [this] { return ready; };
        s.ray_tracing = [this](std::string* why) {
            ++rt_asks;
            *why = "the GPU or driver has no DXR 1.1 (inline ray tracing)";
            return false;
        };
        s.adapter = [this] { return std::optional<AdapterFacts>(adapter); };
        s.enumerate = [this](std::uint64_t, std::uint32_t) {
            ++list_asks;
            // The list has no DLSS entry: the DLSS names are settled by the adapter rules and the
            // Streamline checks instead.
            return std::vector<upscale::Availability>{
                {upscale::Technique::none, true, "", ""},
                {upscale::Technique::fsr, false, "libamd_fidelityfx.so is not in the runtime_dlls folder", ""},
                {upscale::Technique::xess, true, "", "1.3.0.0"}};
        };
        s.streamline_active = [this] { return streamline; };
        s.streamline_start_pending = [this] { return pending; };
        // No value means there is no wrapper, and an empty text means a wrapper without an error.
        // Both leave the question open with -1; only a non-empty text turns into a refusal.
        s.streamline_error = [this]() -> std::optional<std::string> {
            if (!wrapper) return std::nullopt;
            return streamline_error;
        };
        s.streamline_generation = [this] { return generation; };
        s.streamline_support = [this](std::uint64_t luid) {
            // Support has to be asked for the adapter that the rules were applied to, so a
            // different luid fails the test here.
            EXPECT_EQ(luid, adapter.luid);
            ++support_asks;
            return support;
        };
        return s;
    }
};

// The answers are 1 for can run, 0 for cannot run with a reason, and -1 for no answer, which is
// also what a name outside these techniques gets, such as "msaa4".
TEST(TechniqueStatus, AdapterRulesForTheNvidiaNames) {
    const std::string rtx = "DLSS needs an NVIDIA GeForce RTX graphics card";
    const std::string gtx = rtx + " (this is a NVIDIA GeForce GTX 1080 Ti)";
    const std::string rtx40 = "DLSS Frame Generation needs a GeForce RTX 40 series or newer (this is a NVIDIA GeForce "
                              "RTX 3080)";
    // The refusals differ by card: a GTX and an RTX 3080 are named in the reason, while the AMD
    // card and lavapipe get the bare requirement. The FSR and XeSS rows take their answers from
    // the kit list, whatever the vendor.
    const struct {
        const char* adapter;
        std::uint32_t vendor;
        const char* name;
        int answer;
        std::string reason;  // empty: the Streamline checks answered (supported)
    } cases[] = {
        {"NVIDIA GeForce GTX 1080 Ti", kNvidia, "dlss_quality", 0, gtx},
        {"NVIDIA GeForce GTX 1080 Ti", kNvidia, "dlaa", 0, gtx},
        {"NVIDIA GeForce GTX 1080 Ti", kNvidia, "dlss_g", 0, gtx},
        {"NVIDIA GeForce GTX 1080 Ti", kNvidia, "reflex", 1, ""},  // goes on to Streamline
        {"NVIDIA GeForce RTX 3080", kNvidia, "dlss_g", 0, rtx40},
        {"NVIDIA GeForce RTX 3080", kNvidia, "dlss_balanced", 1, ""},
        {"NVIDIA GeForce RTX 4070", kNvidia, "dlss_g", 1, ""},
        {"NVIDIA RTX A4000", kNvidia, "dlss_g", 1, ""},  // no "GeForce RTX " in the name
        {"AMD Radeon RX 7900 XTX", kAmd, "dlss_quality", 0, rtx},
        {"AMD Radeon RX 7900 XTX", kAmd, "dlss_g",
         0, "DLSS Frame Generation needs an NVIDIA GeForce RTX 40 series or newer graphics card"},
        {"AMD Radeon RX 7900 XTX", kAmd, "reflex", 0, "NVIDIA Reflex needs an NVIDIA graphics card"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kMesa, "dlaa", 0, rtx},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kMesa, "fsr_quality", 0,
         "libamd_fidelityfx.so is not in the runtime_dlls folder"},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kMesa, "xess_balanced", 1, ""},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kMesa, "msaa4", -1, ""},
        {"llvmpipe (LLVM 15.0.6, 256 bits)", kMesa, "off", -1, ""},
    };
    for (const auto& c : cases) {
        // Fresh facts and a fresh status for each row, since a status keeps some answers and would
        // carry them into the next row.
        Facts f;
        f.adapter = {c.adapter, c.vendor, 7};
        // Everything Streamline could refuse is allowed, so a 0 in the table can only come from
        // the adapter rules or the kit list.
        f.support.dlss = f.support.frameGeneration = f.support.reflex = true;
        TechniqueStatus status(f.sources());
        // A marker that must survive unless the answer is 0, which shows that the reason is left
        // alone for 1 and -1.
        std::string reason = "untouched";
        EXPECT_EQ(status.answer(c.name, &reason), c.answer) << c.adapter << " " << c.name;
        EXPECT_EQ(reason, c.answer == 0 ? c.reason : "untouched") << c.adapter << " " << c.name;
    }
}

// The default adapter, an RTX 4070, passes every adapter rule, so the answers below come from the
// Streamline state. The steps share one status and depend on their order.
TEST(TechniqueStatus, StreamlineDecidesOnAnNvidiaRtxCard) {
    Facts f;
    // While Streamline is not active, its state is narrowed down step by step: start pending, no
    // wrapper, wrapper without an error, wrapper with one. Only the last gives a definite no.
    f.streamline = false;
    f.pending = true;
    TechniqueStatus status(f.sources());
    std::string reason;
    EXPECT_EQ(status.answer("dlss_quality", &reason), -1) << "the background start is still running";
    f.pending = false;
    f.wrapper = false;
    EXPECT_EQ(status.answer("dlss_quality", &reason), -1) << "no wrapper";
    f.wrapper = true;
    EXPECT_EQ(status.answer("dlss_quality", &reason), -1) << "the wrapper has no error text";
    f.streamline_error = "libsl.interposer.so is not in the runtime_dlls folder";
    EXPECT_EQ(status.answer("reflex", &reason), 0);
    EXPECT_EQ(reason, "NVIDIA Streamline did not start (libsl.interposer.so is not in the runtime_dlls folder)");

    // From here the support answer counts instead of the start error, although that error text is
    // still set.
    f.streamline = true;
    f.support.dlss = true;
    // This reason is about how Streamline was started, not about the card, so dlss_g gets -1
    // below; the same flag with "the OS is too old" gives 0 in the next generation.
    f.support.frameGenerationReason = "Streamline was started without the frame generation features";
    f.support.reflexReason = "the driver is too old";
    // A null reason is allowed. This is also the first question that needs the support answer,
    // which the next two reuse.
    EXPECT_EQ(status.answer("dlss_performance", nullptr), 1);
    EXPECT_EQ(status.answer("dlss_g", &reason), -1) << "the menu's own check answers";
    EXPECT_EQ(status.answer("reflex", &reason), 0);
    EXPECT_EQ(reason, "this graphics card or driver cannot run NVIDIA Reflex: the driver is too old");
    EXPECT_EQ(f.support_asks, 1) << "one support answer per Streamline generation";

    // Without the new generation the status would go on using the support it kept, and the changes
    // below would not be seen.
    f.generation = 2;
    f.support.frameGeneration = false;
    f.support.frameGenerationReason = "the OS is too old";
    f.support.dlss = false;
    f.support.dlssReason = "no";
    EXPECT_EQ(status.answer("dlss_g", &reason), 0);
    EXPECT_EQ(reason, "this graphics card or driver cannot run DLSS Frame Generation: the OS is too old");
    EXPECT_EQ(status.answer("dlaa", &reason), 0);
    EXPECT_EQ(reason, "this graphics card or driver cannot run DLSS: no");
    // Two questions in the second generation add one request to the one before, hence 2.
    EXPECT_EQ(f.support_asks, 2);
}

TEST(TechniqueStatus, NothingBeforeTheStagesAndSomeAnswersOnlyOnce) {
    Facts f;
    f.ready = false;
    TechniqueStatus status(f.sources());
    // The -1 given before the stages are ready must not be kept: the same status answers ray
    // tracing with 0 once ready is set.
    for (const char* name : {"ray_tracing", "dlss_quality", "fsr_quality", "reflex"})
        EXPECT_EQ(status.answer(name, nullptr), -1) << name;
    f.ready = true;
    std::string reason;
    EXPECT_EQ(status.answer("ray_tracing", &reason), 0);
    EXPECT_EQ(reason, "the GPU or driver has no DXR 1.1 (inline ray tracing)");
    EXPECT_EQ(status.answer("ray_tracing", &reason), 0);
    // One refusal and one approval out of the same kept list, so a single enumeration serves both
    // FSR and XeSS names.
    EXPECT_EQ(status.answer("fsr_native", &reason), 0);
    EXPECT_EQ(status.answer("xess_quality", &reason), 1);
    // Ray tracing was asked twice after ready was set, yet its callback ran once; the second
    // answer and its reason come from the kept result.
    EXPECT_EQ(f.rt_asks, 1);
    EXPECT_EQ(f.list_asks, 1);
}

// The question marks follow UTF-16 units, not bytes: a three-byte character gives one, each
// two-byte character gives one, and a four-byte character gives two. In the literals, a letter or
// space that is no hex digit has to follow an escape, or the escape would swallow it.
TEST(TechniqueStatus, AdapterNamesAreMadePlainAscii) {
    EXPECT_EQ(narrow_adapter_name("NVIDIA GeForce RTX 4070"), "NVIDIA GeForce RTX 4070");
    EXPECT_EQ(narrow_adapter_name("Radeon\xE2\x84\xA2 RX"), "Radeon? RX");   // one unit
    EXPECT_EQ(narrow_adapter_name("GPU \xC3\xA9t\xC3\xA9"), "GPU ?t?");
    EXPECT_EQ(narrow_adapter_name("\xF0\x9F\x98\x80 card"), "?? card");     // two units beyond the basic plane
}

}  // namespace
}  // namespace qel::gpu
