/*
 * Builds the JSON text of the bridge's events and prepares log text from the SIP stack. Each event
 * function fills a local JsonEventWriter, "type" first and then its fields in call order, and
 * returns the finished object, so no state is shared between calls. The log half works on plain
 * text: stackLineForDevelopers sorts lines by how they begin, and scrubSecrets copies a text from
 * left to right while masking credentials. The helpers in the unnamed namespace answer its
 * questions about one position in the text and change nothing themselves.
 */
#include "events.h"

#include "json_writer.h"

#include <cctype>

namespace ksip::events {

std::string engineState(std::string_view version)
{
    JsonEventWriter w;
    w.addString("type", "engine_state");
    w.addString("state", "started");
    w.addString("pj_version", version);
    return w.finish();
}

std::string regState(int32_t accId, bool active, uint32_t statusCode, std::string_view reason, uint32_t expiresS,
                     std::string_view uri)
{
    JsonEventWriter w;
    w.addString("type", "reg_state");
    w.addInt("acc_id", accId);
    w.addBool("active", active);
    w.addUInt("status_code", statusCode);
    w.addString("reason", reason);
    w.addUInt("expires_s", expiresS);
    w.addString("uri", uri);
    return w.finish();
}

std::string incomingCall(int32_t callId, int32_t accId, std::string_view remoteUri, std::string_view remoteContact,
                         std::string_view callIdHeader, std::string_view ringtone)
{
    JsonEventWriter w;
    w.addString("type", "incoming_call");
    w.addInt("call_id", callId);
    w.addInt("acc_id", accId);
    w.addString("remote_uri", remoteUri);
    w.addString("remote_contact", remoteContact);
    w.addString("call_id_header", callIdHeader);
    if (!ringtone.empty()) w.addString("ringtone", ringtone);
    return w.finish();
}

std::string callState(const CallStateFields &f)
{
    // The state's text and number are written as given. Nothing here derives one from the other or
    // checks that they agree.
    JsonEventWriter w;
    w.addString("type", "call_state");
    w.addInt("call_id", f.callId);
    w.addInt("acc_id", f.accId);
    w.addString("state", f.state);
    w.addUInt("state_code", f.stateCode);
    w.addUInt("last_status", f.lastStatus);
    w.addString("last_reason", f.lastReason);
    w.addString("remote_uri", f.remoteUri);
    w.addString("local_uri", f.localUri);
    w.addBool("incoming", f.incoming);
    w.addInt("connect_duration_ms", f.connectDurationMs);
    return w.finish();
}

std::string callMediaState(int32_t callId, bool audioActive, bool localHold, bool remoteHold)
{
    JsonEventWriter w;
    w.addString("type", "call_media_state");
    w.addInt("call_id", callId);
    w.addBool("audio_active", audioActive);
    w.addBool("local_hold", localHold);
    w.addBool("remote_hold", remoteHold);
    return w.finish();
}

std::string transferStatus(int32_t callId, uint32_t statusCode, std::string_view reason, bool final)
{
    JsonEventWriter w;
    w.addString("type", "transfer_status");
    w.addInt("call_id", callId);
    w.addUInt("status_code", statusCode);
    w.addString("reason", reason);
    w.addBool("final", final);
    return w.finish();
}

std::string transferRequest(int32_t callId, std::string_view dstUri)
{
    JsonEventWriter w;
    w.addString("type", "transfer_request");
    w.addInt("call_id", callId);
    w.addString("dst_uri", dstUri);
    return w.finish();
}

std::string dtmf(int32_t callId, std::string_view digit)
{
    JsonEventWriter w;
    w.addString("type", "dtmf");
    w.addInt("call_id", callId);
    w.addString("digit", digit);
    return w.finish();
}

std::string log(int32_t level, std::string_view msg)
{
    JsonEventWriter w;
    w.addString("type", "log");
    w.addInt("level", level);
    w.addString("msg", msg);
    return w.finish();
}

std::string error(std::string_view title, std::string_view reason, int32_t status, std::string_view src)
{
    JsonEventWriter w;
    w.addString("type", "error");
    w.addString("title", title);
    w.addString("reason", reason);
    w.addInt("status", status);
    w.addString("src", src);
    return w.finish();
}

std::string ipChange(uint32_t op, int32_t status, int32_t accId, int32_t callId)
{
    JsonEventWriter w;
    w.addString("type", "ip_change");
    w.addUInt("op", op);
    w.addInt("status", status);
    // The identifiers stay in the object for every step, with -1 where they do not apply, so the
    // set of fields is constant. With accId 2 and callId 7, op 4 gives acc_id 2 and call_id -1, op
    // 5 gives 2 and 7, and op 7 gives -1 for both with done true.
    w.addInt("acc_id", op >= 3 && op <= 6 ? accId : -1);
    w.addInt("call_id", op == 5 || op == 6 ? callId : -1);
    w.addBool("done", op == 7);
    return w.finish();
}

std::string suspendState(bool suspended)
{
    JsonEventWriter w;
    w.addString("type", "suspend_state");
    w.addBool("suspended", suspended);
    return w.finish();
}

const char *callStateText(CallStateName state)
{
    // Indexed by the enum's value, so the order must match CallStateName: Confirmed is 5 and gives
    // "CONFIRMED". The index is not range-checked; callers pass one of the named values. The texts
    // are static and need no freeing.
    static const char *const names[] = {"NULL",       "CALLING",   "INCOMING",    "EARLY",
                                        "CONNECTING", "CONFIRMED", "DISCONNECTED"};
    return names[static_cast<int>(state)];
}

} // namespace ksip::events

namespace ksip {

namespace {

// Only the text is folded to lower case, so `word` must already be lower case or it never matches.
bool startsWithNoCase(std::string_view text, size_t at, std::string_view word)
{
    // Needs at <= text.size(), as the unsigned subtraction would wrap otherwise. At the very end
    // of the text the difference is 0 and a non-empty word does not match.
    if (text.size() - at < word.size()) return false;
    for (size_t i = 0; i < word.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[at + i])) != word[i]) return false;
    return true;
}

bool isLineEnd(char c)
{
    return c == '\r' || c == '\n';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Where a key after "inline:" ends: at white space, "|" (key parameters) or a quote.
bool endsKey(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || c == '|' || c == '"';
}

// The end of the "Authorization:" / "Proxy-Authorization:" name and colon when the
// line starting at `at` is such a header; 0 otherwise.
size_t authHeaderColon(std::string_view text, size_t at)
{
    // Works on an index of its own and returns the position just after the colon. For
    // "Proxy-Authorization: Digest x" at 0, i goes to 6, then to 19, where the colon is, and the
    // result is 20. A match always ends beyond 0, which leaves 0 free to mean "no such header".
    size_t i = at;
    while (i < text.size() && isBlank(text[i])) ++i;
    if (startsWithNoCase(text, i, "proxy-")) i += 6;
    if (!startsWithNoCase(text, i, "authorization")) return 0;
    i += 13;
    while (i < text.size() && isBlank(text[i])) ++i;
    // Without the colon the word is ordinary text, such as a sentence that begins with
    // "authorization", and the line is left to the normal copying.
    return i < text.size() && text[i] == ':' ? i + 1 : 0;
}

} // namespace

// One pass over the text, no backtracking: a log line may hold a whole hostile SIP
// message of any length.
bool stackLineForDevelopers(std::string_view message)
{
    static constexpr std::string_view kInnerWorkings[] = {
        // The echo canceller while it waits for the first captured samples.
        "Getting reference signal but no echo to synchronize on",
        "Not enough ref samples, using zeroes",
        // Sound detached (no call needs it) or a held call: no card on purpose.
        "No card defined for capture!",
        "No card defined for playback!",
        // The sound layer tuning its own buffers.
        "alsa_set_params: ",
    };
    // Compares the start of the message only, so a pattern that appears further inside a line does
    // not count.
    for (const auto pattern : kInnerWorkings)
        if (message.starts_with(pattern)) return true;
    return false;
}

std::string scrubSecrets(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    bool lineStart = true;
    while (i < text.size()) {
        if (lineStart) {
            // Cleared before the test so that the header check runs once for each line, not at
            // every character of it.
            lineStart = false;
            if (size_t colon = authHeaderColon(text, i)) {
                // The header's name and colon are kept as written, so the log still shows that
                // credentials were sent: "Authorization: Digest abc" becomes "Authorization: ***".
                out.append(text.substr(i, colon - i));
                out += " ***";
                i = colon;
                while (i < text.size() && !isLineEnd(text[i])) ++i;
                // i now stands on the line end or the end of the text. The line end is copied by
                // the branch below, which also arms the header check again.
                continue;
            }
        }
        const char c = text[i];
        // Both characters of "\r\n" pass through here. The check made at the "\n" finds no header,
        // and the "\n" then sets lineStart again for the real start of the next line.
        if (isLineEnd(c)) {
            out += c;
            ++i;
            lineStart = true;
            continue;
        }
        // The test of one character spares the longer comparison at nearly every position. Unlike
        // the header, this prefix is looked for anywhere in a line.
        if ((c == 'i' || c == 'I') && startsWithNoCase(text, i, "inline:")) {
            size_t key = i + 7;
            size_t keyEnd = key;
            while (keyEnd < text.size() && !endsKey(text[keyEnd])) ++keyEnd;
            out.append(text.substr(i, 7));
            // "inline:abc|2^20" becomes "inline:***|2^20": the character that ends the key is not
            // skipped but copied by the next rounds. An empty key gets no stars.
            if (keyEnd > key) out += "***";
            i = keyEnd;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace ksip
