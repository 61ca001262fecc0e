/*
 * Publishes the player on the D-Bus session bus under the MPRIS interfaces. MPRISService registers
 * an MPRISObject as a virtual object and then claims the service name. The object answers
 * introspection and every call on the root, player and Properties interfaces. It turns player
 * methods and writable properties into MPRemoteCommandCenter commands, and reads properties from
 * the delegate, the command center and the now-playing center. The delegate is held weakly, so
 * once the application has released it, calls fail or fall back to defaults. Listeners learn of
 * changes through PropertiesChanged and Seeked signals.
 */
#include "platform/mediaplayer/MPRISService.h"

#include "platform/log/Logger.h"
#include "platform/mediaplayer/MPNowPlayingInfoCenter.h"
#include "platform/mediaplayer/MPRemoteCommandCenter.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QStringList>
#include <QVariantMap>

#include <cmath>
#include <cstdlib>

#include <unistd.h>

namespace mediaplayer {

namespace detail {

namespace {

// Property calls reach handleMessage like any other call on the path, so this interface is
// answered by hand below.
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Metadata names this path when no track is playing, and a SetPosition that names it is ignored.
const QString noTrack = QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack");

// D-Bus positions and offsets are in microseconds; the delegate works in seconds.
constexpr double microsecondsPerSecond = 1e6;

// interrupted shows as Paused; unknown and stopped fall through to Stopped.
QString playbackStatusText(MPNowPlayingPlaybackState state) {
    switch (state) {
    case MPNowPlayingPlaybackState::playing: return QStringLiteral("Playing");
    case MPNowPlayingPlaybackState::paused:
    case MPNowPlayingPlaybackState::interrupted: return QStringLiteral("Paused");
    case MPNowPlayingPlaybackState::unknown:
    case MPNowPlayingPlaybackState::stopped: break;
    }
    return QStringLiteral("Stopped");
}

QString loopStatusText(MPRepeatType type) {
    switch (type) {
    case MPRepeatType::one: return QStringLiteral("Track");
    case MPRepeatType::all: return QStringLiteral("Playlist");
    case MPRepeatType::off: break;
    }
    return QStringLiteral("None");
}

// Only the exact, case-sensitive names are accepted. Anything else gives nothing, which
// setProperty answers with InvalidArgs.
std::optional<MPRepeatType> repeatTypeFromText(const QString &text) {
    if (text == QLatin1String("None"))
        return MPRepeatType::off;
    if (text == QLatin1String("Track"))
        return MPRepeatType::one;
    if (text == QLatin1String("Playlist"))
        return MPRepeatType::all;
    return std::nullopt;
}

// A track's path is built from its row ID; row 42, for example, gives a path ending in
// "/track/42". SetPosition compares a caller's path against this text to tell whether the caller
// means the current track.
QString trackIDText(std::optional<std::int64_t> rowID) {
    return rowID ? QStringLiteral("/org/lyrafon/Lyrafon/track/%1").arg(*rowID) : noTrack;
}

// Rounds to the nearest microsecond, so 1.5 s gives 1500000. NaN and infinities give 0 rather than
// reaching the integer conversion.
qlonglong microseconds(double seconds) {
    return std::isfinite(seconds) ? static_cast<qlonglong>(std::llround(seconds * microsecondsPerSecond)) : 0;
}

} // namespace

// Takes every call on the object path. handleMessage returns false for calls it does not take and
// true once it has sent a reply or an error. Each helper below that returns true has already sent
// one.
class MPRISObject final : public QDBusVirtualObject {
public:
    explicit MPRISObject(std::weak_ptr<MPRISDelegate> delegate) : delegate_(std::move(delegate)) {}

    // The XML lists the methods, signals and properties the handlers answer. It has to stay in
    // step, by hand, with propertyNames and property.
    QString introspect(const QString &) const override {
        return QStringLiteral("<interface name=\"org.mpris.MediaPlayer2\">"
                              "<method name=\"Raise\"/><method name=\"Quit\"/>"
                              "<property name=\"CanQuit\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanRaise\" type=\"b\" access=\"read\"/>"
                              "<property name=\"HasTrackList\" type=\"b\" access=\"read\"/>"
                              "<property name=\"Identity\" type=\"s\" access=\"read\"/>"
                              "<property name=\"DesktopEntry\" type=\"s\" access=\"read\"/>"
                              "<property name=\"SupportedUriSchemes\" type=\"as\" access=\"read\"/>"
                              "<property name=\"SupportedMimeTypes\" type=\"as\" access=\"read\"/>"
                              "</interface>"
                              "<interface name=\"org.mpris.MediaPlayer2.Player\">"
                              "<method name=\"Next\"/><method name=\"Previous\"/><method name=\"Pause\"/>"
                              "<method name=\"PlayPause\"/><method name=\"Stop\"/><method name=\"Play\"/>"
                              "<method name=\"Seek\"><arg name=\"Offset\" type=\"x\" direction=\"in\"/></method>"
                              "<method name=\"SetPosition\"><arg name=\"TrackId\" type=\"o\" direction=\"in\"/>"
                              "<arg name=\"Position\" type=\"x\" direction=\"in\"/></method>"
                              "<signal name=\"Seeked\"><arg name=\"Position\" type=\"x\"/></signal>"
                              "<property name=\"PlaybackStatus\" type=\"s\" access=\"read\"/>"
                              "<property name=\"LoopStatus\" type=\"s\" access=\"readwrite\"/>"
                              "<property name=\"Rate\" type=\"d\" access=\"readwrite\"/>"
                              "<property name=\"Shuffle\" type=\"b\" access=\"readwrite\"/>"
                              "<property name=\"Metadata\" type=\"a{sv}\" access=\"read\"/>"
                              "<property name=\"Volume\" type=\"d\" access=\"readwrite\"/>"
                              "<property name=\"Position\" type=\"x\" access=\"read\"/>"
                              "<property name=\"MinimumRate\" type=\"d\" access=\"read\"/>"
                              "<property name=\"MaximumRate\" type=\"d\" access=\"read\"/>"
                              "<property name=\"CanGoNext\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanGoPrevious\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanPlay\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanPause\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanSeek\" type=\"b\" access=\"read\"/>"
                              "<property name=\"CanControl\" type=\"b\" access=\"read\"/>"
                              "</interface>");
    }

    // Dispatches on the interface name. Calls on any other interface return false and are left to
    // the connection.
    bool handleMessage(const QDBusMessage &message, const QDBusConnection &connection) override {
        const QString interface = message.interface();
        const bool ours = interface == QLatin1String(MPRISService::rootInterface) ||
                          interface == QLatin1String(MPRISService::playerInterface) || interface == propertiesInterface;
        if (!ours)
            return false;
        // A session bus admits other users' processes only by its policy; the sender's user is checked here.
        const QDBusReply<uint> user = connection.interface()->serviceUid(message.service());
        // A failed ownership query is treated like a call from another user: it gets AccessDenied
        // and still counts as handled.
        if (!user.isValid() || user.value() != ::getuid()) {
            connection.send(message.createErrorReply(QDBusError::AccessDenied,
                                                     QStringLiteral("Only the same user may control Lyrafon")));
            return true;
        }
        if (interface == propertiesInterface)
            return handleProperties(message, connection);
        if (interface == QLatin1String(MPRISService::rootInterface))
            return handleRoot(message, connection);
        return handlePlayer(message, connection);
    }

    // Leaves out names that property() does not know, so an announcement never carries an invalid
    // variant. The track is read once, so all the values agree on it.
    QVariantMap playerProperties(const QStringList &names) const {
        QVariantMap values;
        const std::optional<std::int64_t> track = trackRowID();
        for (const QString &name : names) {
            QVariant value = property(QLatin1String(MPRISService::playerInterface), name, track);
            if (value.isValid())
                values.insert(name, value);
        }
        return values;
    }

    // Read once for all the properties of one answer or signal: the player may change its track meanwhile.
    std::optional<std::int64_t> trackRowID() const {
        const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
        return delegate ? delegate->mprisTrackRowID() : std::nullopt;
    }

    double position() const {
        const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
        // Without a delegate, the position reads as 0.
        return delegate ? delegate->mprisPosition() : 0;
    }

    void announce(const QDBusConnection &connection, const QStringList &names) const {
        QDBusMessage signal = QDBusMessage::createSignal(QLatin1String(MPRISService::objectPath), propertiesInterface,
                                                         QStringLiteral("PropertiesChanged"));
        // PropertiesChanged carries the interface, a map of the new values and an empty list of
        // invalidated names, so listeners get values without asking again. Only player properties
        // are ever announced.
        signal << QLatin1String(MPRISService::playerInterface) << playerProperties(names) << QStringList{};
        connection.send(signal);
    }

    void sendSeeked(const QDBusConnection &connection) const {
        QDBusMessage signal =
            QDBusMessage::createSignal(QLatin1String(MPRISService::objectPath),
                                       QLatin1String(MPRISService::playerInterface), QStringLiteral("Seeked"));
        // The position is read when the signal is built, after the seek has been performed.
        signal << microseconds(position());
        connection.send(signal);
    }

private:
    bool handleRoot(const QDBusMessage &message, const QDBusConnection &connection) {
        const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
        // The root interface has only these two members; any other returns false without a reply.
        if (message.member() != QLatin1String("Raise") && message.member() != QLatin1String("Quit"))
            return false;
        // Once the application has released its delegate, Raise and Quit are refused with Failed.
        if (!delegate) {
            connection.send(message.createErrorReply(QDBusError::Failed, QStringLiteral("Lyrafon is closing")));
            return true;
        }
        // The reply goes out first: quitting may end the process before the call returns.
        connection.send(message.createReply());
        if (message.member() == QLatin1String("Raise"))
            delegate->mprisRaise();
        else
            delegate->mprisQuit();
        return true;
    }

    // Six argument-free methods map one to one onto commands. Seek and SetPosition carry
    // arguments, and their D-Bus signature is checked before the arguments are read.
    bool handlePlayer(const QDBusMessage &message, const QDBusConnection &connection) {
        MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
        const QString member = message.member();
        MPRemoteCommand *plain = nullptr;
        if (member == QLatin1String("Play"))
            plain = &center.playCommand();
        else if (member == QLatin1String("Pause"))
            plain = &center.pauseCommand();
        else if (member == QLatin1String("Stop"))
            plain = &center.stopCommand();
        else if (member == QLatin1String("PlayPause"))
            plain = &center.togglePlayPauseCommand();
        else if (member == QLatin1String("Next"))
            plain = &center.nextTrackCommand();
        else if (member == QLatin1String("Previous"))
            plain = &center.previousTrackCommand();
        // The status the command returns decides between an empty reply and a Failed error.
        if (plain)
            return reply(message, connection, plain->perform(MPRemoteCommandEvent(*plain)), *plain);

        if (member == QLatin1String("Seek")) {
            // Any other signature gets InvalidArgs rather than being read as zero.
            if (message.signature() != QLatin1String("x"))
                return invalidArguments(message, connection, QStringLiteral("Seek takes (x)"));
            const qlonglong offset = message.arguments().value(0).toLongLong();
            // A zero offset is acknowledged without performing a command or sending Seeked.
            if (offset == 0) {
                connection.send(message.createReply());
                return true;
            }
            // The sign picks the direction and the magnitude becomes seconds. An offset of
            // -5000000 performs the skip-backward command with an interval of 5.0.
            MPSkipIntervalCommand &command = offset > 0 ? center.skipForwardCommand() : center.skipBackwardCommand();
            const double interval = static_cast<double>(offset > 0 ? offset : -offset) / microsecondsPerSecond;
            return seekReply(message, connection, command.perform(MPSkipIntervalCommandEvent(command, interval)),
                             command);
        }
        if (member == QLatin1String("SetPosition")) {
            if (message.signature() != QLatin1String("ox"))
                return invalidArguments(message, connection, QStringLiteral("SetPosition takes (ox)"));
            // The track arrives as an object path and is compared as text with the current track's
            // path.
            const QString track = message.arguments().value(0).value<QDBusObjectPath>().path();
            const qlonglong position = message.arguments().value(1).toLongLong();
            const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
            // MPRIS asks a player to ignore a position for another track, before the start or past the end: a
            // seek past the end would end the track and go on to the next.
            const std::optional<double> length = delegate ? delegate->mprisLength() : std::nullopt;
            // Each of these cases replies with success without seeking or signalling. For example,
            // a position of 200000000 for a track of 180 s lies past 180000000 and is ignored.
            // Without a known length, only the lower bound applies.
            if (!delegate || position < 0 || track == noTrack || track != trackIDText(trackRowID()) ||
                (length && position > microseconds(*length))) {
                connection.send(message.createReply());
                return true;
            }
            MPRemoteCommand &command = center.changePlaybackPositionCommand();
            // For example, 90000000 becomes 90.0 seconds.
            const double seconds = static_cast<double>(position) / microsecondsPerSecond;
            return seekReply(message, connection,
                             command.perform(MPChangePlaybackPositionCommandEvent(command, seconds)), command);
        }
        return false;
    }

    bool handleProperties(const QDBusMessage &message, const QDBusConnection &connection) {
        const QList<QVariant> arguments = message.arguments();
        const QString member = message.member();
        // Each Properties method is taken only with its exact signature; a mismatch falls through
        // to the InvalidArgs at the end.
        if (member == QLatin1String("Get") && message.signature() == QLatin1String("ss")) {
            // Get on an unknown interface or name yields an invalid variant, and so InvalidArgs.
            const QVariant value = property(arguments.value(0).toString(), arguments.value(1).toString(), trackRowID());
            if (!value.isValid())
                return invalidArguments(message, connection, QStringLiteral("No such property"));
            // The value is wrapped in QDBusVariant so the reply carries it as a variant.
            connection.send(message.createReply(QVariant::fromValue(QDBusVariant(value))));
            return true;
        }
        if (member == QLatin1String("GetAll") && message.signature() == QLatin1String("s")) {
            const QString interface = arguments.value(0).toString();
            QVariantMap values;
            const std::optional<std::int64_t> track = trackRowID();
            // An unknown interface has no names, so GetAll answers it with an empty map rather
            // than an error.
            for (const QString &name : propertyNames(interface))
                values.insert(name, property(interface, name, track));
            connection.send(message.createReply(values));
            return true;
        }
        if (member == QLatin1String("Set") && message.signature() == QLatin1String("ssv"))
            return setProperty(message, connection, arguments.value(0).toString(), arguments.value(1).toString(),
                               arguments.value(2).value<QDBusVariant>().variant());
        return invalidArguments(message, connection, QStringLiteral("Unknown Properties call"));
    }

    // Must list the same names that property() answers for each interface, since GetAll asks only
    // for these.
    static QStringList propertyNames(const QString &interface) {
        if (interface == QLatin1String(MPRISService::rootInterface))
            return {QStringLiteral("CanQuit"),           QStringLiteral("CanRaise"),
                    QStringLiteral("HasTrackList"),      QStringLiteral("Identity"),
                    QStringLiteral("DesktopEntry"),      QStringLiteral("SupportedUriSchemes"),
                    QStringLiteral("SupportedMimeTypes")};
        if (interface == QLatin1String(MPRISService::playerInterface))
            return {QStringLiteral("PlaybackStatus"), QStringLiteral("LoopStatus"),    QStringLiteral("Rate"),
                    QStringLiteral("Shuffle"),        QStringLiteral("Metadata"),      QStringLiteral("Volume"),
                    QStringLiteral("Position"),       QStringLiteral("MinimumRate"),   QStringLiteral("MaximumRate"),
                    QStringLiteral("CanGoNext"),      QStringLiteral("CanGoPrevious"), QStringLiteral("CanPlay"),
                    QStringLiteral("CanPause"),       QStringLiteral("CanSeek"),       QStringLiteral("CanControl")};
        return {};
    }

    // The property's value with `track` as the track playing, or an invalid variant for a name the interface
    // does not have.
    QVariant property(const QString &interface, const QString &name, std::optional<std::int64_t> track) const {
        // Root properties are fixed values that do not depend on the player.
        if (interface == QLatin1String(MPRISService::rootInterface)) {
            if (name == QLatin1String("CanQuit") || name == QLatin1String("CanRaise"))
                return true;
            if (name == QLatin1String("HasTrackList"))
                return false;
            if (name == QLatin1String("Identity"))
                return QStringLiteral("Lyrafon");
            if (name == QLatin1String("DesktopEntry"))
                return QStringLiteral("org.lyrafon.Lyrafon");
            if (name == QLatin1String("SupportedUriSchemes"))
                return QStringList{QStringLiteral("file")};
            if (name == QLatin1String("SupportedMimeTypes"))
                return QStringList{};
            return {};
        }
        if (interface != QLatin1String(MPRISService::playerInterface))
            return {};
        MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
        const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
        // MPRIS has no playing or paused without a track. The player names no track once the last item of its
        // sequence has ended, while its output still plays out and so before its state tells that it stopped.
        if (name == QLatin1String("PlaybackStatus"))
            return track ? playbackStatusText(MPNowPlayingInfoCenter::defaultCenter().playbackState())
                         : QStringLiteral("Stopped");
        // Without a delegate, the loop status reads as None, shuffle as false and the volume as 0.
        if (name == QLatin1String("LoopStatus"))
            return loopStatusText(delegate ? delegate->mprisRepeatType() : MPRepeatType::off);
        if (name == QLatin1String("Shuffle"))
            return delegate && delegate->mprisIsShuffling();
        if (name == QLatin1String("Metadata")) {
            QVariantMap metadata;
            metadata.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(QDBusObjectPath(trackIDText(track))));
            return metadata;
        }
        if (name == QLatin1String("Volume"))
            return delegate ? delegate->mprisVolume() : 0.0;
        // Position goes out in microseconds, read from the delegate when it is asked for.
        if (name == QLatin1String("Position"))
            return microseconds(position());
        // All three rates read 1.0, the fixed playback rate.
        if (name == QLatin1String("Rate") || name == QLatin1String("MinimumRate") ||
            name == QLatin1String("MaximumRate"))
            return 1.0;
        // Each capability follows whether the matching command can be performed now. CanSeek
        // follows the change-position command, not the skip commands.
        if (name == QLatin1String("CanGoNext"))
            return center.nextTrackCommand().canBePerformed();
        if (name == QLatin1String("CanGoPrevious"))
            return center.previousTrackCommand().canBePerformed();
        if (name == QLatin1String("CanPlay"))
            return center.playCommand().canBePerformed();
        if (name == QLatin1String("CanPause"))
            return center.pauseCommand().canBePerformed();
        if (name == QLatin1String("CanSeek"))
            return center.changePlaybackPositionCommand().canBePerformed();
        if (name == QLatin1String("CanControl"))
            return true;
        return {};
    }

    bool setProperty(const QDBusMessage &message, const QDBusConnection &connection, const QString &interface,
                     const QString &name, const QVariant &value) {
        // Only player properties are writable; a Set on the root or any other interface gets
        // InvalidArgs.
        if (interface != QLatin1String(MPRISService::playerInterface))
            return invalidArguments(message, connection, QStringLiteral("No writable property"));
        MPRemoteCommandCenter &center = MPRemoteCommandCenter::shared();
        if (name == QLatin1String("LoopStatus")) {
            // A value of any type other than a string, or a string other than the three names, is
            // refused.
            const std::optional<MPRepeatType> type =
                value.typeId() == QMetaType::QString ? repeatTypeFromText(value.toString()) : std::nullopt;
            if (!type)
                return invalidArguments(message, connection, QStringLiteral("LoopStatus is None, Track or Playlist"));
            MPRemoteCommand &command = center.changeRepeatModeCommand();
            return propertyReply(message, connection, command.perform(MPChangeRepeatModeCommandEvent(command, *type)),
                                 command, name);
        }
        if (name == QLatin1String("Shuffle")) {
            if (value.typeId() != QMetaType::Bool)
                return invalidArguments(message, connection, QStringLiteral("Shuffle is a boolean"));
            // Switching shuffle on goes to the delegate rather than a command. The reply is sent
            // before the change is announced.
            if (value.toBool()) {
                const std::shared_ptr<MPRISDelegate> delegate = delegate_.lock();
                if (!delegate)
                    return failed(message, connection, QStringLiteral("Lyrafon is closing"));
                delegate->mprisEnableShuffle();
                connection.send(message.createReply());
                announce(connection, {name});
                return true;
            }
            // Switching shuffle off goes through the shuffle command with MPShuffleType::off.
            MPRemoteCommand &command = center.changeShuffleModeCommand();
            return propertyReply(message, connection,
                                 command.perform(MPChangeShuffleModeCommandEvent(command, MPShuffleType::off)), command,
                                 name);
        }
        // The volume is the window's own control and the rate is fixed: MPRIS lets a player ignore both.
        if (name == QLatin1String("Volume") || name == QLatin1String("Rate")) {
            // These writes are accepted and dropped: nothing changes and nothing is announced.
            connection.send(message.createReply());
            return true;
        }
        return invalidArguments(message, connection, QStringLiteral("No writable property"));
    }

    // On failure the error text names the command and its numeric status; on success an empty
    // reply is sent.
    bool reply(const QDBusMessage &message, const QDBusConnection &connection, MPRemoteCommandHandlerStatus status,
               const MPRemoteCommand &command) {
        if (status != MPRemoteCommandHandlerStatus::success)
            return failed(message, connection,
                          QStringLiteral("The %1 command failed (status %2)")
                              .arg(QString::fromStdString(command.name()))
                              .arg(static_cast<long>(status)));
        connection.send(message.createReply());
        return true;
    }

    // Returns true even on failure, because reply() has already answered. Seeked follows only a
    // successful command, and only after the reply.
    bool seekReply(const QDBusMessage &message, const QDBusConnection &connection, MPRemoteCommandHandlerStatus status,
                   const MPRemoteCommand &command) {
        reply(message, connection, status, command);
        if (status == MPRemoteCommandHandlerStatus::success)
            sendSeeked(connection);
        return true;
    }

    // Like seekReply, but the success signal is a PropertiesChanged carrying only the property
    // that was set.
    bool propertyReply(const QDBusMessage &message, const QDBusConnection &connection,
                       MPRemoteCommandHandlerStatus status, const MPRemoteCommand &command, const QString &name) {
        reply(message, connection, status, command);
        if (status == MPRemoteCommandHandlerStatus::success)
            announce(connection, {name});
        return true;
    }

    static bool failed(const QDBusMessage &message, const QDBusConnection &connection, const QString &text) {
        connection.send(message.createErrorReply(QDBusError::Failed, text));
        return true;
    }

    static bool invalidArguments(const QDBusMessage &message, const QDBusConnection &connection, const QString &text) {
        connection.send(message.createErrorReply(QDBusError::InvalidArgs, text));
        return true;
    }

    std::weak_ptr<MPRISDelegate> delegate_;
};

} // namespace detail

// The object is registered before the name is claimed, so calls that arrive once the name exists
// find it. If the name cannot be claimed, the object is removed again. After any failure,
// registered_ stays false and the announcing methods do nothing.
MPRISService::MPRISService(QDBusConnection connection, std::weak_ptr<MPRISDelegate> delegate)
    : connection_(std::move(connection)), object_(std::make_unique<detail::MPRISObject>(std::move(delegate))) {
    const oslog::Logger &log = oslog::Logger::defaultLog();
    if (!connection_.isConnected()) {
        log.error("Error registering %s: no session bus", serviceName);
        return;
    }
    if (!connection_.registerVirtualObject(QLatin1String(objectPath), object_.get())) {
        log.error("Error registering %s on the session bus", objectPath);
        return;
    }
    if (!connection_.registerService(QLatin1String(serviceName))) {
        log.error("Error registering %s: %s", serviceName, connection_.lastError().message().toStdString());
        connection_.unregisterObject(QLatin1String(objectPath));
        return;
    }
    registered_ = true;
    // The observer is added only after registration succeeds. It captures this, and the destructor
    // releases the observation first.
    playbackStateObservation_ = MPNowPlayingInfoCenter::defaultCenter().addPlaybackStateObserver([this] {
        playerPropertiesChanged({"PlaybackStatus", "Metadata"});
    });
}

MPRISService::~MPRISService() {
    // Released before the service name and object are unregistered.
    playbackStateObservation_.reset();
    if (registered_) {
        connection_.unregisterService(QLatin1String(serviceName));
        connection_.unregisterObject(QLatin1String(objectPath));
    }
}

// Does nothing while unregistered. Position is left out, since seeked sends position changes, and
// an empty remainder sends nothing. For example, {"Position", "Volume"} announces only Volume.
void MPRISService::playerPropertiesChanged(const std::vector<std::string> &names) {
    if (!registered_)
        return;
    QStringList list;
    for (const std::string &name : names) {
        if (name != "Position")
            list << QString::fromStdString(name);
    }
    if (!list.isEmpty())
        object_->announce(connection_, list);
}

// Sends Seeked with the delegate's current position, or 0 without one.
void MPRISService::seeked() {
    if (registered_)
        object_->sendSeeked(connection_);
}

} // namespace mediaplayer
