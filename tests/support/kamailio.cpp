/*
 * Runs a real kamailio on loopback, configured from text templates, and reads back what its script
 * logged. The first start() picks the ports and has writeConfig() fill the placeholders; later
 * starts reuse both the ports and the written file, so clients find the server where it was. A
 * start counts as successful once the TCP port, and the TLS port if there is one, accepts a
 * connection. After that, logLines() and waitForLog() search the process output for the lines the
 * routing script writes with xlog.
 */
#include "kamailio.h"

#include "ksip_events.h"
#include "test_ca.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QTcpSocket>
#include <QThread>

#include <QDir>

namespace testsupport {

namespace {

// Registrar and proxy. Every initial request authenticates against the users' table
// with the From domain as realm. TCP/TLS registrations are reached over the
// connection they came on. Never alias 127.0.0.1 without a port: requests to other
// user agents on loopback would then loop back to kamailio itself. One UDP worker: requests
// within a dialog (a transfer's NOTIFYs) leave in the order they came; two workers reading
// one socket can pass each other, and the stack behind takes a late NOTIFY as it comes.
const char *const kConfig = R"KAM(#!KAMAILIO
debug=2
log_stderror=yes
children=1
tcp_children=2
auto_aliases=no
alias="localhost"
listen=udp:127.0.0.1:%PORT%
listen=tcp:127.0.0.1:%PORT%
%TLS_LISTEN%
tcp_connection_lifetime=3605

mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"
%TLS_MODULE%
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "sanity.so"
loadmodule "auth.so"
loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "nathelper.so"
loadmodule "htable.so"

modparam("htable", "htable", "pw=>size=4;")
%JOIN_MODULES%modparam("usrloc", "db_mode", 0)
modparam("nathelper", "received_avp", "$avp(RECEIVED)")
modparam("nathelper", "natping_interval", 0)
modparam("registrar", "received_avp", "$avp(RECEIVED)")
modparam("registrar", "max_expires", 3600)
modparam("registrar", "min_expires", 10)
modparam("rr", "enable_full_lr", 1)
modparam("rr", "enable_double_rr", 1)
modparam("tm", "fr_inv_timer", 30000)
%TLS_PARAM%

event_route[htable:mod-init] {
%USERS%
}

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (!sanity_check("17895", "7")) { xlog("L_WARN", "malformed request from $si:$sp\n"); exit; }

    $var(auth) = "no";
    if (is_present_hf("Authorization") || is_present_hf("Proxy-Authorization")) { $var(auth) = "yes"; }
    xlog("L_NOTICE", "KREQ $rm user=$fU proto=$pr src=$si:$sp expires=$hdr(Expires) auth=$var(auth)\n");
    if (is_method("INVITE")) { xlog("L_NOTICE", "KINVITE to=$rU job=$hdr(X-Kavoro-Waehlauftrag) cli=$hdr(X-Kavoro-CLI) auth=$var(auth)\n"); }
    if (is_present_hf("X-Kavoro-CLI")) { xlog("L_NOTICE", "KCLI $rm user=$fU cli=$hdr(X-Kavoro-CLI)\n"); }
    if (is_method("REFER")) { xlog("L_NOTICE", "KREFER user=$fU refer_to=$hdr(Refer-To)\n"); }

%JOIN_INDIALOG%
    if (has_totag()) {
        if (loose_route()) {
            if (!isdsturiset()) { handle_ruri_alias(); }
            route(RELAY); exit;
        }
        if (is_method("ACK")) { if (t_check_trans()) { route(RELAY); } exit; }
        sl_send_reply("404", "Not here");
        exit;
    }
    if (is_method("CANCEL")) { if (t_check_trans()) { route(RELAY); } exit; }
    if (!is_method("ACK")) { t_check_trans(); }
    remove_hf("Route");

    if (is_method("OPTIONS") && uri==myself && $rU==$null) { sl_send_reply("200", "Keepalive"); exit; }

    route(AUTH);

    if (is_method("REGISTER")) {
        if (proto==TCP || proto==TLS) { fix_nated_register(); }
        if (!save("location")) { sl_reply_error(); exit; }
        xlog("L_NOTICE", "KSAVED user=$tU proto=$pr src=$si:$sp expires=$hdr(Expires)\n");
        exit;
    }
    if ($rU == $null) { sl_send_reply("484", "Address Incomplete"); exit; }
%JOIN_INITIAL%
    if (is_method("INVITE|SUBSCRIBE|REFER")) {
        record_route();
        if (proto==TCP || proto==TLS) { set_contact_alias(); }
    }
    if (uri==myself) {
        if (!lookup("location")) {
            switch ($rc) {
                case -1:
                case -3: sl_send_reply("404", "Not Found"); exit;
                case -2: sl_send_reply("405", "Method Not Allowed"); exit;
            }
        }
    }
    route(RELAY);
}

route[AUTH] {
    if ($sht(pw=>$fU) == $null) {
        if (is_method("REGISTER")) { www_challenge("$fd", "0"); } else { proxy_challenge("$fd", "0"); }
        exit;
    }
    if (is_method("REGISTER")) {
        if (!pv_www_authenticate("$fd", "$sht(pw=>$fU)", "0")) { www_challenge("$fd", "0"); exit; }
    } else {
        if (!pv_proxy_authenticate("$fd", "$sht(pw=>$fU)", "0")) { proxy_challenge("$fd", "0"); exit; }
    }
    if ($au != $fU) { sl_send_reply("403", "Forbidden auth ID"); exit; }
    consume_credentials();
}

route[RELAY] {
    if (is_method("INVITE|SUBSCRIBE|REFER")) { t_on_reply("MANAGE_REPLY"); }
    if (!t_relay()) { sl_reply_error(); }
    exit;
}

onreply_route[MANAGE_REPLY] {
    if ((proto==TCP || proto==TLS) && status=~"^(1[0-9][0-9]|2[0-9][0-9])$" && is_present_hf("Contact")) { set_contact_alias(); }
%JOIN_REPLY%}
%JOIN_ROUTES%
)KAM";

// Attended transfer carried out by the proxy, for phones that cannot replace a dialog: the
// REFER that asks the transferee to replace the transferor's dialog with the target reaches
// the transferee as a plain transfer to the target, and once the target answers the
// transferee, the proxy ends the replaced dialog on both sides.
const char *const kJoinModules = R"KAM(loadmodule "dialog.so"
modparam("htable", "htable", "join=>size=4;autoexpire=120;")
)KAM";

// Goes in ahead of the in-dialog routing, so the REFER is rewritten before loose_route() and the
// relay. With "<sip:carol@localhost?Replaces=abc%3Bto-tag%3D2%3Bfrom-tag%3D1>" the unescaped value
// is "abc;to-tag=2;from-tag=1": callid becomes abc, totag 2, fromtag 1, and the transferee gets
// "<sip:carol@localhost>". The entries are keyed by the To user, the transferee, so a second such
// REFER to him overwrites the first. dlg_manage() has to see the calls from their first INVITE on,
// or dlg_get() finds no dialog to end later.
const char *const kJoinInDialog = R"KAM(    if (is_method("INVITE|ACK|BYE|CANCEL|PRACK|UPDATE")) { dlg_manage(); }
    if (is_method("REFER") && has_totag() && $hdr(Refer-To) =~ "Replaces=") {
        $var(target) = $(hdr(Refer-To){nameaddr.uri});
        $var(replaces) = $(var(target){uri.headers}{s.unescape.user}{param.value,Replaces,&});
        $sht(join=>$tU::callid) = $(var(replaces){s.select,0,;});
        $sht(join=>$tU::fromtag) = $(var(replaces){param.value,from-tag});
        $sht(join=>$tU::totag) = $(var(replaces){param.value,to-tag});
        $var(plain) = $(var(target){s.select,0,?});
        xlog("L_NOTICE", "KJOIN user=$tU target=$var(plain) replaces=$sht(join=>$tU::callid)
");
        remove_hf("Refer-To");
        append_hf("Refer-To: <$var(plain)>
");
    }
)KAM";

// Goes in after route(AUTH), so the From user is already authenticated. The match is by that user
// alone, whatever target he calls. The AVP stays with the transaction, which is how the reply
// route recognises the call.
const char *const kJoinInitial =
    R"KAM(    if (is_method("INVITE") && $sht(join=>$fU::callid) != $null) { $avp(joiner) = $fU; }
)KAM";

// INVITEs without the AVP skip the join. In-dialog requests never reach the place where it is set,
// so a re-INVITE does not trigger it.
const char *const kJoinReply = R"KAM(    if (is_method("INVITE") && $avp(joiner) != $null) { route(JOIN_REPLY); }
)KAM";

// Waits for a 2xx: ringing must not end the old call. dlg_get() is tried with the tags both ways
// round, because which tag is "from" depends on whether the transferor or the target placed the
// replaced call. It makes the dialog it finds the current one, and dlg_bye("all") then sends a BYE
// to both its sides. The three entries are removed even when no dialog matched; after any other
// final reply they stay until autoexpire drops them, 120 seconds after they were set.
const char *const kJoinRoutes = R"KAM(route[JOIN_REPLY] {
    if (status =~ "^2[0-9][0-9]$") {
        $var(user) = $avp(joiner);
        $var(callid) = $sht(join=>$var(user)::callid);
        if (dlg_get("$var(callid)", "$sht(join=>$var(user)::fromtag)", "$sht(join=>$var(user)::totag)")
            || dlg_get("$var(callid)", "$sht(join=>$var(user)::totag)", "$sht(join=>$var(user)::fromtag)")) {
            xlog("L_NOTICE", "KJOINED user=$var(user) ended=$var(callid)
");
            dlg_bye("all");
        }
        sht_rm_name_re("join=>$var(user)::.*");
    }
}
)KAM";

// kamailio neither asks for client certificates nor verifies any, so checking the server's
// certificate is left entirely to the client under test.
const char *const kTlsConfig = R"KAM([server:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
private_key = %KEY%
certificate = %CERT%

[client:default]
method = TLSv1.2+
verify_certificate = no
require_certificate = no
)KAM";

// Probes by connecting over TCP for at most 200 ms and dropping the connection at once. On the TLS
// port this shows only that something listens, since no handshake is made; UDP is not probed.
bool accepts(int port)
{
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool ok = socket.waitForConnected(200);
    socket.abort();
    return ok;
}

} // namespace

KamailioPeer::KamailioPeer() : KamailioPeer(Options{}) {}

// Picks no ports and writes nothing yet. The CA is kept as a plain pointer, so it must still exist
// when the first start() reads its file paths.
KamailioPeer::KamailioPeer(Options options) : options_(std::move(options)) {}

// UDP and TCP share one port number, so every transport but "tls" gets port_: with port 5070,
// "tcp" gives "sip:localhost:5070;transport=tcp". The ports are 0 before the first start().
QString KamailioPeer::uri(const QString &transport) const
{
    const int p = transport == "tls" ? tlsPort_ : port_;
    return QStringLiteral("sip:localhost:%1;transport=%2").arg(p).arg(transport);
}

bool KamailioPeer::writeConfig()
{
    QString users;
    // One htable assignment per user, for example $sht(pw=>alice) = "alicepw"; in the mod-init
    // event, so the table is filled afresh at each start. The two-argument arg() fills both places
    // in one pass, leaving a "%2" inside a name alone. Nothing is escaped: names and passwords
    // must not contain a double quote.
    for (const auto &user : options_.users)
        users += QStringLiteral("    $sht(pw=>%1) = \"%2\";\n").arg(user.name, user.password);
    QString cfg = QString::fromUtf8(kConfig);
    cfg.replace("%PORT%", QString::number(port_));
    cfg.replace("%USERS%", users);
    // Without joinsTransfers the placeholders simply vanish, and neither the dialog module nor the
    // "join" table exists. The pieces depend on each other, so they go in together or not at all.
    cfg.replace("%JOIN_INDIALOG%", options_.joinsTransfers ? kJoinInDialog : "");
    cfg.replace("%JOIN_INITIAL%", options_.joinsTransfers ? kJoinInitial : "");
    cfg.replace("%JOIN_ROUTES%", options_.joinsTransfers ? kJoinRoutes : "");
    cfg.replace("%JOIN_REPLY%", options_.joinsTransfers ? kJoinReply : "");
    // The placeholder stands below the loadmodule list because dialog.so needs tm and rr loaded
    // before it, and the added modparam needs htable.so.
    cfg.replace("%JOIN_MODULES%", options_.joinsTransfers ? kJoinModules : "");
    if (options_.ca) {
        // The main file only switches TLS on and names tls.cfg; key and certificate are set in
        // that second file.
        cfg.replace("%TLS_LISTEN%", QStringLiteral("enable_tls=yes\nlisten=tls:127.0.0.1:%1").arg(tlsPort_));
        cfg.replace("%TLS_MODULE%", "loadmodule \"tls.so\"");
        cfg.replace("%TLS_PARAM%", QStringLiteral("modparam(\"tls\", \"config\", \"%1/tls.cfg\")").arg(workDir()));
        QString tls = QString::fromUtf8(kTlsConfig);
        tls.replace("%KEY%", options_.ca->keyFile());
        tls.replace("%CERT%", options_.ca->certFile());
        QFile tlsFile(workDir() + "/tls.cfg");
        if (!tlsFile.open(QIODevice::WriteOnly) || tlsFile.write(tls.toUtf8()) < 0) return false;
    } else {
        cfg.replace("%TLS_LISTEN%", "");
        cfg.replace("%TLS_MODULE%", "");
        cfg.replace("%TLS_PARAM%", "");
    }
    QFile file(workDir() + "/kamailio.cfg");
    // write() may only have buffered the text. The file is closed when it goes out of scope on
    // return, before start() launches kamailio to read it.
    return file.open(QIODevice::WriteOnly) && file.write(cfg.toUtf8()) >= 0;
}

bool KamailioPeer::start()
{
    // Port 0 marks an object that was never started. On a restart this block is skipped, which
    // keeps the ports and the configuration.
    if (port_ == 0) {
        port_ = freePort();
        tlsPort_ = options_.ca ? freePort() : 0;
        if (port_ == 0 || (options_.ca && tlsPort_ == 0) || !writeConfig()) return false;
    }
    // An instance still running would hold the ports the new one has to bind.
    stop();
    const QString run = workDir() + "/run";
    QDir().mkpath(run);
    // -DD keeps kamailio in the foreground, so the QProcess stands for the server itself; -E logs
    // to stderr instead of syslog. -Y puts its runtime files into this peer's own directory, and
    // -m and -M set shared and per-process memory in megabytes.
    if (!startProcess("kamailio", {"-f", workDir() + "/kamailio.cfg", "-DD", "-E", "-Y", run, "-m", "64", "-M", "8"}))
        return false;
    QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired()) {
        if (process().state() != QProcess::Running) break;
        if (accepts(port_) && (tlsPort_ == 0 || accepts(tlsPort_))) return true;
        QThread::msleep(20);
    }
    qWarning().noquote() << "kamailio did not come up:" << output();
    return false;
}

QStringList KamailioPeer::logLines(const QRegularExpression &match)
{
    // Takes in output that is already waiting, without blocking, so the result is current even
    // when no event loop runs.
    if (process().state() != QProcess::NotRunning) process().waitForReadyRead(0);
    QStringList lines;
    for (const auto &line : QString::fromUtf8(output()).split('\n'))
        if (match.match(line).hasMatch()) lines << line;
    return lines;
}

// `count` is a total over the whole output, not a number of new lines: with two KSAVED lines
// already there, waiting for the next one takes a count of 3. The log is searched before the
// deadline is checked, so a timeout of 0 still looks once.
bool KamailioPeer::waitForLog(const QRegularExpression &match, int count, int timeoutMs)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        if (logLines(match).size() >= count) return true;
        if (deadline.hasExpired()) return false;
        // waitForReadyRead() returns immediately for a process that is not running; the sleep
        // keeps the loop from spinning until the deadline.
        if (process().state() != QProcess::NotRunning)
            process().waitForReadyRead(20);
        else
            QThread::msleep(20);
    }
}

} // namespace testsupport
