// The shared GPU context: the failure message of each creation step, the
// build through the device provider, the process-wide instance (one build,
// a retry after a failed one, a prewarm that swallows its failure, the
// teardown order at exit) and the bounded queue drain. The process-wide
// cases run in a child process each, so that every one starts unbuilt.
#include "runtime/gpu/device/gpu_context.h"

#include <gtest/gtest.h>
#include <vulkan/vulkan.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "runtime/gpu/device/recording/recording_device.h"
#include "runtime/gpu/device/presentation/stage_registry.h"
#include "tests/support/eventually.h"

namespace qel::gpu {
namespace {

// A provider that logs its calls and makes recording devices, or fails the
// way it is told.
class TestProvider : public DeviceProvider {
public:
    // Each logged word ends in a space, so a test can compare the whole order of calls as one
    // string.
    void startup() override { log += "startup "; ++startups; }
    // The call is logged and counted before the failure is chosen, so attempts that fail are
    // counted as well.
    std::unique_ptr<Device> create_device(const VulkanOptions& options) override {
        log += "create ";
        ++creates;
        seen = options;
        switch (failure) {
        case Failure::none: break;
        case Failure::step: throw DeviceCreationFailed(step, result, "the test's device failure");
        case Failure::other: throw std::runtime_error("the provider gave up");
        case Failure::null: return nullptr;
        }
        auto device = std::make_unique<RecordingDevice>();
        // A plain pointer taken before ownership passes to the caller; it is valid only while the
        // context keeps the device.
        last = device.get();
        return device;
    }
    void device_created(Device&) override { log += "device_created "; }
    void shutdown() override { log += "shutdown "; }

    // Decides how create_device ends; step and result below matter only for Failure::step.
    enum class Failure { none, step, other, null } failure = Failure::none;
    CreationStep step = CreationStep::device;
    std::int32_t result = VK_ERROR_INITIALIZATION_FAILED;
    std::string log;
    // Atomic because a test polls creates from its own thread while the prewarm thread is
    // building.
    std::atomic<int> startups{0}, creates{0};
    VulkanOptions seen;
    RecordingDevice* last = nullptr;
};

// Installs a provider for one test and restores the plain one after it.
class ProviderScope {
public:
    // Only the provider's address is handed over, so the provider must be declared before the
    // scope and outlive it.
    explicit ProviderScope(DeviceProvider& p) { set_device_provider(&p); }
    // Runs also when a failed ASSERT leaves the test early, so the next test does not meet a
    // pointer to a dead provider.
    ~ProviderScope() { set_device_provider(nullptr); }
};

// Runs `body` in a fresh child process (the process-wide context starts
// unbuilt there); it reports a failure on standard error and exits 1.
#define EXPECT_IN_CHILD(body)                                                              \
    EXPECT_EXIT(                                                                           \
        {                                                                                  \
            const std::string failure = (body)();                                          \
            if (!failure.empty()) std::fprintf(stderr, "child failed: %s\n", failure.c_str()); \
            std::exit(failure.empty() ? 0 : 1);                                            \
        },                                                                                 \
        ::testing::ExitedWithCode(0), "")

class SharedContext : public ::testing::Test {
protected:
    // In this style googletest starts the test program anew for the child instead of only forking,
    // so nothing that earlier tests built is carried into it.
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST(ContextFail, ThrowsTheStepAndTheVulkanResultInTheFixedForm) {
    struct Case {
        const char* step;
        const char* result;
        const char* text;
    };
    // An empty result leaves out the brackets altogether.
    const Case cases[] = {
        {"vkCreateInstance", "", "Vulkan: vkCreateInstance failed"},
        {"adapter enumeration", "VK_ERROR_INITIALIZATION_FAILED",
         "Vulkan: adapter enumeration failed (VK_ERROR_INITIALIZATION_FAILED)"},
        {"queue set-up", "", "Vulkan: queue set-up failed"},
    };
    for (const Case& c : cases) {
        try {
            context_fail(c.step, "why", c.result);
            ADD_FAILURE() << "context_fail returned";
        } catch (const ContextError& e) {
            // The cause is kept apart from the message: what() names the step and the result,
            // while "why" is found only through cause().
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.cause(), "why");
        }
    }
}

TEST(MakeContext, EachCreationFailureNamesItsStepAndItsVulkanResult) {
    struct Case {
        TestProvider::Failure failure;
        CreationStep step;
        std::int32_t result;
        const char* text;
        const char* cause;
    };
    using F = TestProvider::Failure;
    // A step failure takes its step and result from the provider's exception. Any other exception,
    // or a null device, counts as a failure of vkCreateDevice and has no result, so no brackets
    // follow; the cause then is the exception's text or a fixed sentence.
    const Case cases[] = {
        {F::step, CreationStep::instance, VK_ERROR_INCOMPATIBLE_DRIVER,
         "Vulkan: vkCreateInstance failed (VK_ERROR_INCOMPATIBLE_DRIVER)",
         "the test's device failure"},
        // No suitable device (or only a refused CPU one).
        {F::step, CreationStep::adapter, VK_ERROR_INITIALIZATION_FAILED,
         "Vulkan: adapter enumeration failed (VK_ERROR_INITIALIZATION_FAILED)",
         "the test's device failure"},
        {F::step, CreationStep::device, VK_ERROR_OUT_OF_DEVICE_MEMORY,
         "Vulkan: vkCreateDevice failed (VK_ERROR_OUT_OF_DEVICE_MEMORY)",
         "the test's device failure"},
        {F::step, CreationStep::device, VK_ERROR_INITIALIZATION_FAILED,
         "Vulkan: vkCreateDevice failed (VK_ERROR_INITIALIZATION_FAILED)",
         "the test's device failure"},
        {F::step, CreationStep::queue, VK_ERROR_DEVICE_LOST,
         "Vulkan: queue set-up failed (VK_ERROR_DEVICE_LOST)",
         "the test's device failure"},
        {F::step, CreationStep::device, VK_ERROR_UNKNOWN,
         "Vulkan: vkCreateDevice failed (VK_ERROR_UNKNOWN)",
         "the test's device failure"},
        {F::other, CreationStep::device, 0, "Vulkan: vkCreateDevice failed", "the provider gave up"},
        {F::null, CreationStep::device, 0, "Vulkan: vkCreateDevice failed",
         "the device provider made no device"},
    };
    for (const Case& c : cases) {
        TestProvider provider;
        provider.failure = c.failure;
        provider.step = c.step;
        provider.result = c.result;
        // Made after the provider and so destroyed before it, which takes the pointer back while
        // the provider still exists.
        ProviderScope scope(provider);
        try {
            (void)make_context();
            ADD_FAILURE() << "no failure for " << c.text;
        } catch (const ContextError& e) {
            EXPECT_STREQ(e.what(), c.text);
            EXPECT_EQ(e.cause(), c.cause);
        }
        // A failed build never tells the provider of a device.
        EXPECT_EQ(provider.log, "startup create ");
    }
}

TEST(MakeContext, BuildsThroughTheProviderWithSurfacesOfferedAndTheEnvironmentsRules) {
    TestProvider provider;
    ProviderScope scope(provider);
    // Both values are tried in one process, so the variable must be read at each build and not
    // remembered from the first.
    for (const char* allowed : {"0", "1"}) {
        ::setenv("QEL_GPU_ALLOW_CPU_DEVICE", allowed, 1);
        // The log only grows, so without this the second round would compare both builds at once.
        provider.log.clear();
        const GpuContext context = make_context();
        EXPECT_EQ(provider.log, "startup create device_created ");
        // Ends the test here if there is no device, since the next lines go through the pointer.
        ASSERT_TRUE(context.device);
        EXPECT_EQ(context.device.get(), provider.last);
        EXPECT_EQ(context.adapter_name, context.device->info().adapter);
        EXPECT_EQ(context.adapter_luid, AdapterId{}) << "a recording device has no physical identity";
        EXPECT_TRUE(provider.seen.offered_surface_extensions);
        // "0" must set refuse_cpu and "1" must clear it.
        EXPECT_EQ(provider.seen.refuse_cpu, std::string(allowed) == "0");
        EXPECT_TRUE(provider.seen.probe_hardware) << "no driver is loaded on a machine without graphics hardware";
    }
    ::unsetenv("QEL_GPU_ALLOW_CPU_DEVICE");
    // The Wayland surface extension only in a Wayland session.
    const char* was = std::getenv("WAYLAND_DISPLAY");
    // Copies the value, because the text that getenv points to may change or vanish once the
    // variable is set or removed below.
    const std::string session_was = was != nullptr ? was : "";
    // Starts without a session and then sets one, so the result does not depend on the environment
    // the tests run in.
    for (const bool session : {false, true}) {
        if (session)
            ::setenv("WAYLAND_DISPLAY", "wayland-qel-test", 1);
        else
            ::unsetenv("WAYLAND_DISPLAY");
        (void)make_context();
        EXPECT_EQ(provider.seen.wayland_session, session);
    }
    // The old pointer is only compared with null here; the value comes from the copy. A variable
    // that was unset is removed again, not set to an empty string.
    if (was != nullptr)
        ::setenv("WAYLAND_DISPLAY", session_was.c_str(), 1);
    else
        ::unsetenv("WAYLAND_DISPLAY");
}

TEST_F(SharedContext, TwoCallsFromSeveralThreadsGiveOneRecordBuiltOnce) {
    // The body returns an empty string for success and a reason otherwise. All its returns must
    // have the type std::string, because the lambda's return type is deduced; hence the explicit
    // std::string around the literals.
    EXPECT_IN_CHILD([] {
        static TestProvider provider;  // outlives the context's teardown at exit
        set_device_provider(&provider);
        std::vector<GpuContext*> seen(4, nullptr);
        std::vector<std::thread> threads;
        // Each thread writes only its own slot, and the vector is never resized, so the slots need
        // no lock. The index is captured by value because the loop goes on changing it.
        for (std::size_t i = 0; i < seen.size(); ++i) threads.emplace_back([&seen, i] { seen[i] = &shared_context(); });
        // The joins make the slots readable here and guarantee that each call has returned.
        for (std::thread& t : threads) t.join();
        GpuContext* again = &shared_context();
        for (GpuContext* c : seen)
            if (c != again) return std::string("a thread got another record");
        if (provider.creates != 1) return "the device was built " + std::to_string(provider.creates.load()) + " times";
        return std::string();
    });
}

TEST_F(SharedContext, AFailedFirstBuildThrowsAndTheNextCallBuildsAgain) {
    EXPECT_IN_CHILD([] {
        static TestProvider provider;  // outlives the context's teardown at exit
        provider.failure = TestProvider::Failure::step;
        provider.step = CreationStep::adapter;
        set_device_provider(&provider);
        // Two failures in a row show that a failed build is not remembered as the result: each
        // call must run startup again, so startups equals the call number.
        for (int call = 1; call <= 2; ++call) {
            try {
                (void)shared_context();
                return std::string("the failing build returned");
            } catch (const std::runtime_error& e) {
                // Compares the full message, which names the step set above and the provider's
                // default result.
                if (std::string(e.what()) !=
                    "Vulkan: adapter enumeration failed (VK_ERROR_INITIALIZATION_FAILED)")
                    return std::string("message: ") + e.what();
            }
            if (provider.startups != call) return std::string("the creation did not start again from the top");
        }
        provider.failure = TestProvider::Failure::none;
        GpuContext& context = shared_context();
        // The record must hold the device made by the latest create call.
        if (context.device.get() != provider.last) return std::string("the retry did not build the context");
        // Three creations are expected, two failed and one successful; the further call to
        // shared_context must not add a fourth.
        if (&shared_context() != &context || provider.creates != 3) return std::string("the retry built twice");
        return std::string();
    });
}

TEST_F(SharedContext, PrewarmWithoutADeviceReturnsAndTheFirstUserGetsTheFailure) {
    EXPECT_IN_CHILD([] {
        static TestProvider provider;  // outlives the context's teardown at exit
        provider.failure = TestProvider::Failure::step;
        set_device_provider(&provider);
        // Must return normally although the build fails, because the failure happens on another
        // thread and is swallowed there.
        prewarm_shared_context();
        // Waits until the background thread has really tried to build, or the test could pass
        // without the prewarm having run.
        if (!test::eventually([] { return provider.creates != 0; }))
            return std::string("the prewarm thread never built");
        // The provider still fails, so this call has to throw whether or not the prewarm has
        // finished; reaching the catch is the success.
        try {
            (void)shared_context();
        } catch (const ContextError&) {
            return std::string();
        }
        return std::string("the failing build returned");
    });
}

// The exit-time teardown: the queue drain's signal is the device's last
// call before the upper layer lets go, then the provider shuts down while
// the device is still there.
GpuContext* g_teardown_context = nullptr;

// Writes to standard error, since the events happen while the child exits and the parent can match
// only what was printed.
struct TeardownProvider : TestProvider {
    // Reads the context through the global pointer, so the hook that stores it must have run
    // before the shutdown.
    void shutdown() override {
        log += "shutdown ";
        std::fprintf(stderr, "shutdown with the device %s\n", g_teardown_context->device ? "kept" : "released");
    }
    // Static objects are destroyed in reverse order of construction, so this provider goes after
    // the context and its log is complete when printed.
    ~TeardownProvider() override { std::fprintf(stderr, "order: %s\n", log.c_str()); }
};
TeardownProvider* g_teardown_provider = nullptr;

TEST_F(SharedContext, TeardownDrainsTheQueueThenClearsThenShutsDown) {
    // Used directly instead of EXPECT_IN_CHILD, whose pattern is empty, because the proof here is
    // the printed text. std::exit runs the destructors of static objects, and the teardown happens
    // there.
    EXPECT_EXIT(
        {
            static TeardownProvider provider;  // made before the context, so gone after it
            g_teardown_provider = &provider;
            set_device_provider(&provider);
            set_shared_context_hooks([](GpuContext& c) { g_teardown_context = &c; },
                                     [] {
                                         // Reads the device's last call so far, which must be the
                                         // drain's signal; the device therefore has to be alive
                                         // when this hook runs.
                                         const auto& calls = g_teardown_provider->last->calls();
                                         std::fprintf(stderr, "teardown after %s\n", calls.back().op.c_str());
                                         // Puts the hook into the same log as the provider's
                                         // calls, so one string shows that it came before
                                         // shutdown.
                                         g_teardown_provider->log += "teardown ";
                                     });
            (void)shared_context();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0),
        "teardown after signal\nshutdown with the device kept\norder: startup create device_created teardown shutdown");
}

TEST(WaitForQueueIdle, AnIdleQueueIsNotWaitedForAndABusyOneOnlyForTheBound) {
    GpuContext context;
    context.device = std::make_unique<RecordingDevice>();
    auto& device = static_cast<RecordingDevice&>(*context.device);
    // Returns the text of the calls named op that were recorded from the given index on, so each
    // step looks only at its own calls.
    auto ops_since = [&](std::size_t from, const char* op) {
        std::vector<std::string> out;
        for (std::size_t i = from; i < device.calls().size(); ++i)
            if (device.calls()[i].op == op) out.push_back(device.calls()[i].text);
        return out;
    };
    std::size_t from = device.calls().size();
    // The recorded work is finished at once, so the signal has passed when it is checked and no
    // wait may be recorded.
    wait_for_queue_idle(context);
    EXPECT_EQ(ops_since(from, "signal").size(), 1u);
    EXPECT_TRUE(ops_since(from, "wait").empty()) << "the signal had passed already";

    device.hold_gpu(true);  // queued work that does not finish
    // The first round leaves the bound out to prove the default, and the second passes 40 to prove
    // that the argument is used.
    for (std::uint32_t bound : {kQueueIdleWaitMs, 40u}) {
        from = device.calls().size();
        if (bound == kQueueIdleWaitMs)
            wait_for_queue_idle(context);
        else
            wait_for_queue_idle(context, bound);
        const auto waits = ops_since(from, "wait");
        // Exactly one wait shows that the drain gives up after the bound instead of trying again;
        // it also protects the access to waits[0].
        ASSERT_EQ(waits.size(), 1u);
        // The recorded text must contain " 1 5000 ms" in the first round and " 1 40 ms" in the
        // second.
        EXPECT_NE(waits[0].find(" 1 " + std::to_string(bound) + " ms"), std::string::npos) << waits[0];
    }
    EXPECT_EQ(kQueueIdleWaitMs, 5000u);
}

TEST(WaitForQueueIdle, ALostOrMissingDeviceReturnsWithoutThrowing) {
    // This context has no device at all, so the drain has to test the pointer before it signals.
    GpuContext none;
    EXPECT_NO_THROW(wait_for_queue_idle(none));
    GpuContext context;
    context.device = std::make_unique<RecordingDevice>();
    // Work is held first, so the loss meets a queue that would not become idle by itself.
    static_cast<RecordingDevice&>(*context.device).hold_gpu(true);
    static_cast<RecordingDevice&>(*context.device).lose_device();
    // The short bound of 10 ms keeps the test quick even if the drain does wait.
    EXPECT_NO_THROW(wait_for_queue_idle(context, 10));
}

}  // namespace
}  // namespace qel::gpu
