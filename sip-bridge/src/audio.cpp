// Sound devices: list, choose, detach and attach.

#include "call.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace ksip {

namespace {

using linphone::AudioDevice;

char *copyText(const std::string &text)
{
    auto *copy = static_cast<char *>(std::malloc(text.size() + 1));
    if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
    return copy;
}

constexpr int32_t kDefaultCapture = -1;
constexpr int32_t kDefaultPlayback = -2;

// The devices the stack chose by itself when it started: what "default" means when
// the application asks for the default devices again later.
struct Defaults {
    const EngineState *state = nullptr;
    std::shared_ptr<AudioDevice> input;
    std::shared_ptr<AudioDevice> output;
};
Defaults defaults;

void rememberDefaults(EngineState &state)
{
    if (defaults.state == &state) return;
    defaults.state = &state;
    defaults.input = std::const_pointer_cast<AudioDevice>(state.core->getDefaultInputAudioDevice());
    defaults.output = std::const_pointer_cast<AudioDevice>(state.core->getDefaultOutputAudioDevice());
    // Without a choice of its own the stack takes the first capable device.
    for (const auto &device : state.core->getExtendedAudioDevices()) {
        if (!defaults.input && device->hasCapability(AudioDevice::Capabilities::CapabilityRecord))
            defaults.input = device;
        if (!defaults.output && device->hasCapability(AudioDevice::Capabilities::CapabilityPlay))
            defaults.output = device;
    }
}

std::vector<std::shared_ptr<AudioDevice>> devices(EngineState &state)
{
    const auto list = state.core->getExtendedAudioDevices();
    return {list.begin(), list.end()};
}

bool can(const std::shared_ptr<AudioDevice> &device, AudioDevice::Capabilities capability)
{
    return device && device->hasCapability(capability);
}

// The device for an identifier: a position in the list, or the default one.
std::shared_ptr<AudioDevice> deviceFor(EngineState &state, int32_t id, bool capture)
{
    if (id == (capture ? kDefaultCapture : kDefaultPlayback)) return capture ? defaults.input : defaults.output;
    const auto list = devices(state);
    if (id < 0 || static_cast<size_t>(id) >= list.size()) return nullptr;
    auto device = list[static_cast<size_t>(id)];
    const auto needed =
        capture ? AudioDevice::Capabilities::CapabilityRecord : AudioDevice::Capabilities::CapabilityPlay;
    return can(device, needed) ? device : nullptr;
}

// Sound devices are used again (files stood in for them while detached).
//
// The echo canceller lines up what is played with what the microphone hears, which
// needs both on one sound system with one clock. A device chosen by name can belong
// to another system than the other one left at the system default (ALSA's "default"
// for playback, PulseAudio's default source for capture): the canceller then gets its
// reference but never the echo to match it with, cancels nothing and only logs that,
// dozens of times a second. It is on only for a pair from one system.
void attach(EngineState &state, const std::shared_ptr<AudioDevice> &input, const std::shared_ptr<AudioDevice> &output)
{
    state.core->setUseFiles(false);
    state.core->setDefaultInputAudioDevice(input);
    state.core->setDefaultOutputAudioDevice(output);
    const bool oneSystem = input && output && input->getDriverName() == output->getDriverName();
    state.core->enableEchoCancellation(oneSystem);
    std::lock_guard lock(state.stateLock);
    for (auto &[id, kc] : state.calls)
        if (kc->call) kc->call->enableEchoCancellation(oneSystem);
}

} // namespace

void forgetAudioDefaults()
{
    defaults = Defaults{};
}

void noteAudioDevices(EngineState &state)
{
    if (!state.core) return;
    rememberDefaults(state);
    std::string out = "[";
    int64_t position = 0;
    for (const auto &device : devices(state)) {
        if (position > 0) out += ",";
        JsonEventWriter w;
        w.addInt("id", position++);
        w.addString("name", device->getDeviceName());
        w.addString("driver", device->getDriverName());
        w.addUInt("input_count", can(device, AudioDevice::Capabilities::CapabilityRecord) ? 1 : 0);
        w.addUInt("output_count", can(device, AudioDevice::Capabilities::CapabilityPlay) ? 1 : 0);
        out += w.finish();
    }
    out += "]";
    std::lock_guard lock(state.devicesLock);
    state.devicesJson = std::move(out);
}

void CoreListener::onAudioDevicesListUpdated(const std::shared_ptr<linphone::Core> &)
{
    if (EngineState *state = runningState()) noteAudioDevices(*state);
}

} // namespace ksip

using namespace ksip;

extern "C" {

char *ksip_audio_list_devices(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return copyText("[]");
    std::lock_guard lock(state->devicesLock);
    return copyText(state->devicesJson);
}

int32_t ksip_audio_set_devices(int32_t capture_dev, int32_t playback_dev)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        rememberDefaults(*state);
        auto input = deviceFor(*state, capture_dev, true);
        if (!input) return KSIP_ERROR("setCaptureDev", "Invalid audio device", -5);
        auto output = deviceFor(*state, playback_dev, false);
        if (!output) return KSIP_ERROR("setPlaybackDev", "Invalid audio device", -5);
        attach(*state, input, output);
        // Running calls move to the chosen pair, as they would with one shared sound port.
        state->core->setInputAudioDevice(input);
        state->core->setOutputAudioDevice(output);
        state->audioActive = true;
        return 0;
    });
}

int32_t ksip_audio_enable(int32_t on)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    if (!state) return -1;
    return state->stack.run([&]() -> int32_t {
        rememberDefaults(*state);
        std::lock_guard lock(state->stateLock);
        if (on) {
            if (!defaults.input || !defaults.output) return KSIP_ERROR("setCaptureDev", "No default audio device", -5);
            attach(*state, defaults.input, defaults.output);
            state->audioActive = true;
            reconnectCallAudio(*state);
        } else {
            // Without a sound device the stack plays to and records from files; with
            // none named it sends silence and drops what it receives.
            state->core->setUseFiles(true);
            state->audioActive = false;
        }
        return 0;
    });
}

int32_t ksip_audio_is_enabled(void)
{
    std::lock_guard api(apiLock);
    EngineState *state = runningState();
    return state && state->audioActive ? 1 : 0;
}

} // extern "C"
