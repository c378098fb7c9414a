/*
 * Runs a libmosquitto client on its own network thread, which connects, runs the loop and
 * reconnects with doubling pauses until Stop. Library callbacks run on that thread and reach the
 * Qt side only through Post, which emits Up, Down, Problem and Message there. Plain std types are
 * copied first on the network side. The shared state is the atomics FConnected and FAccepted, plus
 * the stop flag, final message and first library error under FMutex. Stop sets the flag, wakes any
 * pause and joins; the thread then publishes the final retained message and disconnects cleanly.
 */
#include "MqttClient.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <unistd.h>

#include <mosquitto.h>

namespace lumeno {

namespace {

constexpr int kLoopTimeoutMs = 250;
// Upper bound on flushing the final message and the disconnect while stopping.
constexpr int kFinalFlushMs = 2000;

// mosquitto_lib_init runs once per process, however many clients start.
std::once_flag gLibraryInit;

} // namespace

TMqttClient::TMqttClient(QObject *parent) : QObject(parent) {}

TMqttClient::~TMqttClient()
{
    Stop();
    if (FMosq)
        mosquitto_destroy(FMosq);
    // Whatever the thread posted last is dropped with the client (FPosts).
}

bool TMqttClient::Start(const TMqttConnectOptions &options, std::string &error)
{
    std::call_once(gLibraryInit, [] { mosquitto_lib_init(); });
    FOptions = options;
    // Asks for a clean session. `this` becomes the user data that each static callback casts back
    // to the client.
    FMosq = mosquitto_new(options.ClientId.c_str(), true, this);
    if (!FMosq) {
        error = std::string("cannot set up the MQTT client: ") + std::strerror(errno);
        return false;
    }
    // Our own thread runs the loop; the library must lock for it.
    mosquitto_threaded_set(FMosq, true);
    mosquitto_int_option(FMosq, MOSQ_OPT_PROTOCOL_VERSION, MQTT_PROTOCOL_V311);
    int rc = MOSQ_ERR_SUCCESS;
    // A username without a password is sent with no password.
    if (!options.Username.empty())
        rc = mosquitto_username_pw_set(FMosq, options.Username.c_str(),
                                       options.Password.empty() ? nullptr : options.Password.c_str());
    if (rc == MOSQ_ERR_SUCCESS && !options.WillTopic.empty())
        rc = mosquitto_will_set(FMosq, options.WillTopic.c_str(), static_cast<int>(options.WillPayload.size()),
                                options.WillPayload.data(), 1, true);
    if (rc != MOSQ_ERR_SUCCESS) {
        error = std::string("cannot set up the MQTT client: ") + mosquitto_strerror(rc);
        return false;
    }
    if (options.Tls) {
        // With no ca=, the folder /etc/ssl/certs is used as the CA path. The certificate and key
        // files are passed by path.
        rc = mosquitto_tls_set(FMosq, options.CaFile.empty() ? nullptr : options.CaFile.c_str(),
                               options.CaFile.empty() ? "/etc/ssl/certs" : nullptr,
                               options.CertFile.empty() ? nullptr : options.CertFile.c_str(),
                               options.KeyFile.empty() ? nullptr : options.KeyFile.c_str(), nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_opts_set(FMosq, 1 /* verify the broker */, nullptr, nullptr);
        if (rc == MOSQ_ERR_SUCCESS)
            rc = mosquitto_tls_insecure_set(FMosq, false); // the host name is checked
        if (rc != MOSQ_ERR_SUCCESS) {
            error = "MQTT TLS files (ca=" + options.CaFile + ", cert=" + options.CertFile +
                    "): " + mosquitto_strerror(rc);
            return false;
        }
    }
    mosquitto_connect_callback_set(FMosq, &TMqttClient::OnConnect);
    mosquitto_disconnect_callback_set(FMosq, &TMqttClient::OnDisconnect);
    mosquitto_message_callback_set(FMosq, &TMqttClient::OnMessage);
    mosquitto_log_callback_set(FMosq, &TMqttClient::OnLog);
    // All callbacks are set before the thread makes its first connect.
    FThread = std::thread([this] { Run(); });
    return true;
}

void TMqttClient::Stop(const std::string &finalTopic, const std::string &finalPayload)
{
    {
        std::lock_guard<std::mutex> lock(FMutex);
        // A second Stop after the thread has been joined returns at once. The destructor's Stop
        // relies on this.
        if (FStopping && !FThread.joinable())
            return;
        FStopping = true;
        FFinalTopic = finalTopic;
        FFinalPayload = finalPayload;
    }
    // Wakes a pending Pause, so the thread sees FStopping without waiting out its backoff.
    FPause.notify_all();
    if (FThread.joinable())
        FThread.join();
}

bool TMqttClient::Publish(const std::string &topic, const std::string &payload, bool retain)
{
    // Refused while not connected. The message is sent with QoS 1, and true means only that
    // libmosquitto accepted it for sending.
    if (!FConnected.load() || !FMosq)
        return false;
    return mosquitto_publish(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                             retain) == MOSQ_ERR_SUCCESS;
}

// ---------------------------------------------------------------------------
// Network thread

void TMqttClient::OnConnect(mosquitto *m, void *self, int rc)
{
    auto *c = static_cast<TMqttClient *>(self);
    // A nonzero CONNACK code is kept for Report to describe.
    if (rc != 0) {
        c->FRefusal = rc;
        return;
    }
    // The subscriptions are made again on every accepted connection, since the session is clean.
    for (const std::string &filter : c->FOptions.Subscriptions)
        mosquitto_subscribe(m, nullptr, filter.c_str(), 1);
    // FAccepted tells Run that this attempt reached the broker, so the next failure emits Down and
    // resets the backoff.
    c->FAccepted = true;
    c->FConnected = true;
    c->Post([c] { emit c->Up(); });
}

void TMqttClient::OnDisconnect(mosquitto *, void *self, int)
{
    // Only the flag changes here; Run emits Down once the loop ends.
    static_cast<TMqttClient *>(self)->FConnected = false;
}

void TMqttClient::OnMessage(mosquitto *, void *self, const mosquitto_message *message)
{
    auto *c = static_cast<TMqttClient *>(self);
    // Plain copies here; Qt's types are made on the Qt thread.
    std::string topic = message->topic ? message->topic : "";
    std::string payload(static_cast<const char *>(message->payload), static_cast<size_t>(message->payloadlen));
    c->Post([c, topic = std::move(topic), payload = std::move(payload)] {
        emit c->Message(QString::fromStdString(topic), QByteArray::fromStdString(payload));
    });
}

void TMqttClient::OnLog(mosquitto *, void *self, int level, const char *text)
{
    // Keeps only error-level lines, and only the first since the last connection attempt, cut to
    // 300 characters.
    if (!(level & MOSQ_LOG_ERR) || !text)
        return;
    auto *c = static_cast<TMqttClient *>(self);
    std::lock_guard<std::mutex> lock(c->FMutex);
    if (c->FLibraryError.empty())
        c->FLibraryError = std::string(text).substr(0, 300);
}

bool TMqttClient::Pause(int seconds)
{
    std::unique_lock<std::mutex> lock(FMutex);
    // Waits up to `seconds`, returning early with false once Stop has set FStopping.
    FPause.wait_for(lock, std::chrono::seconds(seconds), [this] { return FStopping; });
    return !FStopping;
}

std::string TMqttClient::Where() const
{
    return FOptions.Host + ":" + std::to_string(FOptions.Port);
}

void TMqttClient::Report(int rc, int savedErrno)
{
    std::string library;
    {
        std::lock_guard<std::mutex> lock(FMutex);
        library = FLibraryError;
    }
    const std::string where = Where();
    std::string text;
    // A CONNACK refusal is described first. Codes 4 and 5 are MQTT 3.1.1's bad credentials and not
    // authorised, hence the hint.
    if (FRefusal != 0) {
        std::string why = mosquitto_connack_string(FRefusal);
        if (!why.empty() && why.back() == '.')
            why.pop_back();
        text = "the broker at " + where + " refused the connection: " + why;
        if (FRefusal == 4 || FRefusal == 5)
            text += " (check username= and password-file=)";
    } else if (rc == MOSQ_ERR_TLS || library.find("SSL") != std::string::npos ||
               library.find("certificate") != std::string::npos) {
        text = "TLS with the broker at " + where + " failed: " + (library.empty() ? mosquitto_strerror(rc) : library) +
               " (is ca= the CA that signed the broker's certificate, and does the certificate name " +
               FOptions.Host + "?)";
    } else if (rc == MOSQ_ERR_CONN_LOST) {
        text = "the connection to the broker at " + where + " was lost";
    } else if (rc == MOSQ_ERR_ERRNO) {
        text = "the broker at " + where + " cannot be reached: " + std::strerror(savedErrno);
    } else {
        text = "the connection to the broker at " + where + " failed: " + mosquitto_strerror(rc);
    }
    Post([this, text] { emit Problem(QString::fromStdString(text)); });
}

void TMqttClient::Run()
{
    int backoffS = 1;
    bool first = true;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(FMutex);
            if (FStopping)
                break;
            FLibraryError.clear();
        }
        // Cleared on each attempt, so a refusal from an earlier attempt is not reported again.
        FRefusal = 0;
        // The first attempt passes host, port and keepalive; later attempts reconnect with those
        // same settings.
        int rc = first ? mosquitto_connect_async(FMosq, FOptions.Host.c_str(), FOptions.Port, FOptions.KeepAliveS)
                       : mosquitto_reconnect_async(FMosq);
        // errno is saved at once, before later calls can overwrite it.
        int savedErrno = errno;
        first = false;
        if (rc == MOSQ_ERR_SUCCESS) {
            for (;;) {
                {
                    std::lock_guard<std::mutex> lock(FMutex);
                    if (FStopping)
                        break;
                }
                // Runs network I/O for up to 250 ms at a time, so FStopping is checked at least
                // that often.
                rc = mosquitto_loop(FMosq, kLoopTimeoutMs, 1);
                if (rc != MOSQ_ERR_SUCCESS) {
                    savedErrno = errno;
                    break;
                }
            }
        }
        {
            std::lock_guard<std::mutex> lock(FMutex);
            // Stopping leaves the loop with FConnected possibly still true, so the final message
            // below is sent.
            if (FStopping)
                break;
        }
        FConnected = false;
        // Down is emitted and the backoff reset only if this attempt had been accepted. Repeated
        // failed attempts keep doubling, giving pauses of 1, 2, 4, 8 ... seconds up to
        // kMaxBackoffS.
        if (FAccepted.exchange(false)) {
            backoffS = 1;
            Post([this] { emit Down(); });
        }
        Report(rc, savedErrno);
        if (!Pause(backoffS))
            break;
        backoffS = std::min(backoffS * 2, kMaxBackoffS);
    }
    // Stopping: the final message, then a clean disconnect (no last will).
    if (FConnected.exchange(false)) {
        std::string topic, payload;
        {
            std::lock_guard<std::mutex> lock(FMutex);
            topic = FFinalTopic;
            payload = FFinalPayload;
        }
        // An empty final topic means disconnecting without a last message.
        if (!topic.empty())
            mosquitto_publish(FMosq, nullptr, topic.c_str(), static_cast<int>(payload.size()), payload.data(), 1,
                              true);
        // An explicit disconnect makes the broker discard the last will.
        mosquitto_disconnect(FMosq);
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(kFinalFlushMs);
        // Keeps the loop running so the queued publish and the DISCONNECT are written, until an
        // error or until kFinalFlushMs passes.
        while (std::chrono::steady_clock::now() < end && mosquitto_loop(FMosq, 100, 1) == MOSQ_ERR_SUCCESS) {
        }
    }
}

} // namespace lumeno
