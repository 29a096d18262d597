/* Flat interface of the Kavoro SIP bridge.
 *
 * One SIP engine per process. Arguments and results are plain 32-bit integers
 * and NUL-terminated UTF-8 texts borrowed for the duration of a call. Every
 * engine event leaves the bridge as one line of JSON text through the event
 * callback given to ksip_init.
 *
 * Results: 0 success (ksip_account_add and ksip_call_make return the new
 * identifier, 0 or more), -1 engine not running, -2 already running, -3 bad
 * argument, -4 unknown account or call, > 0 a SIP/stack status reported just
 * before as an "error" event, -5 a stack error without a positive status.
 *
 * Every function may be called from any thread (ksip_init on one thread and the
 * others on another, too): the stack itself runs only on the bridge's own thread.
 *
 * The callback runs synchronously on the raising thread while the bridge may
 * hold its locks: it must copy the text and return, and must never call a
 * ksip_ function. It owns the text and releases it with ksip_free.
 */
#ifndef KSIP_H
#define KSIP_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define KSIP_API __attribute__((visibility("default")))
#else
#define KSIP_API
#endif

typedef struct ksip_config {
    const char *user_agent; /* null: "kavoro-softphone" */
    int32_t log_level;
    int32_t
        port; /* UDP port listened on; 0: none (UDP sockets connected to the server). TCP and TLS only connect out */
    const char *stun_server; /* optional */
    int32_t reserved;        /* not read; pass 0 */
    int32_t ec_tail_ms;
} ksip_config;

typedef struct ksip_account_config {
    const char *id_uri;             /* required */
    const char *registrar_uri;      /* required */
    const char *proxy_uri;          /* optional */
    const char *realm;              /* optional; null or empty: any realm */
    const char *username;           /* optional; null: no credentials */
    const char *password;           /* optional; null: empty */
    int32_t transport;              /* 0 UDP, 1 TCP, 2 TLS */
    int32_t srtp;                   /* 0 off, 2 mandatory, else optional */
    int32_t reg_timeout_s;          /* <= 0: 300 */
    const char *contact_uri_params; /* optional */
} ksip_account_config;

typedef void (*ksip_event_callback)(char *event_json);

/* Engine lifecycle */
KSIP_API const char *ksip_version(void);
KSIP_API int32_t ksip_init(const ksip_config *config, ksip_event_callback callback);
KSIP_API int32_t ksip_shutdown(void);
KSIP_API int32_t ksip_set_ca_pem(const char *pem);
KSIP_API void ksip_free(char *text);

/* Accounts and registration */
KSIP_API int32_t ksip_account_add(const ksip_account_config *config);
KSIP_API int32_t ksip_account_remove(int32_t acc_id);
KSIP_API int32_t ksip_account_set_registration(int32_t acc_id, int32_t on);
KSIP_API int32_t ksip_set_suspended(int32_t suspended);
KSIP_API int32_t ksip_is_suspended(void);
KSIP_API int32_t ksip_handle_ip_change(void);

/* Calls */
KSIP_API int32_t ksip_call_make(int32_t acc_id, const char *dst_uri, const char *extra_headers);
KSIP_API int32_t ksip_call_make_no_headers(int32_t acc_id, const char *dst_uri);
KSIP_API int32_t ksip_call_answer(int32_t call_id, int32_t status_code);
KSIP_API int32_t ksip_call_hangup(int32_t call_id, int32_t status_code);
KSIP_API int32_t ksip_call_hold(int32_t call_id);
KSIP_API int32_t ksip_call_unhold(int32_t call_id);
KSIP_API int32_t ksip_call_send_dtmf(int32_t call_id, const char *digits);
KSIP_API int32_t ksip_call_transfer(int32_t call_id, const char *dst_uri);
KSIP_API int32_t ksip_call_transfer_attended(int32_t call_id, int32_t dst_call_id);
KSIP_API int32_t ksip_call_set_mute(int32_t call_id, int32_t mute);

/* Audio devices */
KSIP_API char *ksip_audio_list_devices(void);
KSIP_API int32_t ksip_audio_set_devices(int32_t capture_dev, int32_t playback_dev);
KSIP_API int32_t ksip_audio_enable(int32_t on);
KSIP_API int32_t ksip_audio_is_enabled(void);

#ifdef __cplusplus
}
#endif

#endif /* KSIP_H */
