// Opening and closing the wrapper-library controller.
//
// The library's open may take long (it brings up the whole motion system), so
// it runs on a thread of its own while the caller waits and keeps the
// application's idle hook turning. Decisions worth knowing:
// - The thread gets the platform's default stack, and everything it shares with
//   the caller (the arguments, the result, the "done" event) lives in one heap
//   block that both hold a reference to: the caller may stop waiting and return
//   while the thread still runs, so nothing of the caller's stack is ever
//   handed over.
// - The caller waits on the done event, a second at a time, calling the idle
//   hook after each wait; it returns as soon as the open is done, and gives up
//   after MC_QMX_OPEN_LIMIT_S seconds with ERR_MC_COMM. An open that succeeds
//   after the caller gave up closes its own connection: nobody else knows it.
// - The thread only calls the library (InitMotionWrapperInterface_MWI and
//   OpenComm_MWI) and keeps the library's error text; binding, messages, the
//   pass-through registration and the CAN layer's re-registration happen on the
//   caller's thread.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "can/can_events.h"
#include "core/errors.h"
#include "core/hooks.h"
#include "core/print.h"
#include "instrument/sysinfo.h"
#include "motion/backend_wrapper.h"
#include "motion/backend_wrapper.hpp"
#include "motion/wrapper_library.hpp"
#include "platform/events.hpp"
#include "platform/thread.hpp"

namespace {

namespace mwi = vx::motion::mwi;
using vx::motion::qmx::report;

constexpr std::uint32_t kRoundMs = 1000;

std::atomic<int> g_open_threads{0};

// What the caller and the open thread share.
struct OpenCall {
    explicit OpenCall(std::string file, void *can, std::uint8_t confirm)
        : config(std::move(file)), can_context(can), flag(confirm),
          done_event(vx::platform::create_event(true, false, nullptr))
    {
    }
    ~OpenCall() { vx::platform::close_event(done_event); }
    OpenCall(const OpenCall &) = delete;
    OpenCall &operator=(const OpenCall &) = delete;

    const std::string config;
    void *const can_context;
    const std::uint8_t flag;
    vx::platform::EventHandle const done_event;

    std::mutex lock;
    bool done = false;
    bool abandoned = false;
    std::int32_t result = 0;
    std::int64_t handle = -1;
    std::string error_text;
};

void run_open(const std::shared_ptr<OpenCall> &call)
{
    if (auto init = mwi::fn<InitMotionWrapperInterface_MWI_fn>(mwi::InitMotionWrapperInterface))
        init();
    std::int64_t handle = -1;
    const std::int32_t result = mwi::fn<OpenComm_MWI_fn>(mwi::OpenComm)(call->config.c_str(), call->can_context,
                                                                       &handle, call->flag, 1);
    std::string text = result != 0 ? mwi::error_string(handle) : "";
    std::lock_guard<std::mutex> guard(call->lock);
    if (call->abandoned) {
        if (result == 0)
            mwi::fn<CloseComm_MWI_fn>(mwi::CloseComm)(handle);
        return;
    }
    call->result = result;
    call->handle = handle;
    call->error_text = std::move(text);
    call->done = true;
    vx::platform::set_event(call->done_event);
}

// Runs the open on its own thread and waits for it; false when the caller
// gave up.
bool open_on_thread(const std::shared_ptr<OpenCall> &call)
{
    vx::platform::Thread thread;
    ++g_open_threads;
    const bool started = thread.start([call] {
        run_open(call);
        --g_open_threads;
    });
    if (!started) {
        --g_open_threads;
        run_open(call);
        return true;
    }
    for (int round = 0;;) {
        if (vx::platform::wait_event(call->done_event, kRoundMs) == 0)
            break;
        u_idle();
        if (++round < MC_QMX_OPEN_LIMIT_S)
            continue;
        std::lock_guard<std::mutex> guard(call->lock);
        if (call->done)
            break;
        call->abandoned = true;
        thread.detach();
        return false;
    }
    thread.join();
    return true;
}

// The CAN layer takes its events back from the bus library (CAN instruments).
void restore_can_events(sysInfo *si)
{
    if (si == nullptr || si->instrBdType != INSTR_BD_CAN)
        return;
    if (can_register_events(si, 1) != 0)
        u_print_hook()("Error registering for QM processing of CAN events\n");
    else
        u_print_hook()("QM registered for processing of CAN events\n");
}

int open_connection(sysInfo *si, mc_info *mc, const char *file, int flag1)
{
    if (mc->mc_type != MC_TYPE_WRAPPER)
        return ERR_MC_WRONG_MC;
    if (const int rc = mwi::bind())
        return rc;
    if (mc->comm != -1)
        mc_close_comm_qmx(si, mc);
    void *can = si != nullptr ? static_cast<void *>(si->can.bridge) : nullptr;
    std::shared_ptr<OpenCall> call;
    try {
        call = std::make_shared<OpenCall>(file, can, static_cast<std::uint8_t>(flag1 == 1 ? 1 : 0));
    } catch (const std::bad_alloc &) {
        return ERR_NO_MEM;
    }
    if (call->done_event == nullptr)
        return ERR_NO_MEM;
    if (!open_on_thread(call)) {
        u_print_hook()("mc_open_comm_qmx() gave up waiting for the controller to open %s after %d s\n", file,
                       MC_QMX_OPEN_LIMIT_S);
        return ERR_MC_COMM;
    }
    if (call->result != 0) {
        int rc = mc_qmx_result(call->result);
        u_print_hook()("mc_open_comm_qmx() error opening %s err=%d\n", file, rc);
        u_print_hook()("mc_open_comm_qmx() error message\n%s\n", call->error_text.c_str());
        if (rc == ERR_MC_KILL_SWITCH)
            rc = ERR_MC_KILL_SWITCH_DURING_INIT;
        else if (rc != ERR_MC_CONFIG_CORRUPT && rc != ERR_MC_CONFIG_MISSING && rc != ERR_MC_CONFIRM_INIT)
            rc = ERR_MC_COMM;
        return rc;
    }
    mc->comm = call->handle;
    vx::motion::qmx::set_link_comm(mc->comm);
    auto config_file = mwi::fn<GetConfigurationFile_MWI_fn>(mwi::GetConfigurationFile);
    const char *effective = config_file != nullptr ? config_file(mc->comm) : nullptr;
    u_print_hook()("  Effective motion config file: %s\n",
                   config_file == nullptr ? "Unknown - Look in SystemInfo.config" : effective != nullptr ? effective : "");
    if (auto reg = mwi::fn<RegisterCanEvents_MWI_fn>(mwi::RegisterCanEvents)) {
        if (reg(mc->comm, &can_motion_pdo_entry, &can_motion_emcy_entry) == 0)
            u_print_hook()("mc_open_comm_qmx() failed to register for PDO and EMCY events\n%s\n",
                           mwi::error_string(mc->comm));
    }
    return 0;
}

}  // namespace

namespace vx::motion::qmx {

int open_threads() noexcept
{
    return g_open_threads.load();
}

}  // namespace vx::motion::qmx

extern "C" {

int mc_open_comm_qmx(sysInfo *si, mc_info *mc, const char *config_file, int flag1, int)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    int rc = config_file != nullptr ? open_connection(si, mc, config_file, flag1) : ERR_INVALID_PARAM;
    if (rc != 0) {
        restore_can_events(si);
        return rc;
    }
    // The axis model is the library's: loaded as part of the open.
    return mc_load_axes_qmx(mc);
}

int mc_close_comm_qmx(sysInfo *si, mc_info *mc)
{
    if (mc == nullptr)
        return ERR_MC_NOT_AVAIL;
    if (mc->mc_type != MC_TYPE_WRAPPER)
        return report(mc, "mc_close_comm_qmx", ERR_MC_WRONG_MC);
    if (mc->comm == -1)
        return 0;
    if (auto unreg = mwi::fn<UnregisterCanEvents_MWI_fn>(mwi::UnregisterCanEvents)) {
        unreg(mc->comm);
        const char *text = mwi::error_string(mc->comm);
        if (text[0] != '\0')
            u_print_hook()("mc_close_comm_qmx() error unregistering PDO and EMCY events\n%s\n", text);
    }
    const int rc = mc_qmx_result(mwi::fn<CloseComm_MWI_fn>(mwi::CloseComm)(mc->comm));
    if (rc != 0)
        return report(mc, "mc_close_comm_qmx", rc);
    mc->comm = -1;
    if (auto close = mwi::fn<CloseMotionWrapperInterface_MWI_fn>(mwi::CloseMotionWrapperInterface))
        close();
    restore_can_events(si);
    return 0;
}

}  // extern "C"
