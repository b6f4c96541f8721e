// The transfer half of the main screen: the packet protocol that carries
// photos, contacts and videos between the paired devices, one item at a time.
//
// Sender: PacketThumb, then (once the thumbnail is acknowledged and the
// payload is ready) the size announcement, then numbered chunks of 10000
// bytes, each waiting for its AckData, with a one-shot resend probe.
// Receiver: reassembles the payload in "received.data" (file mode) or in
// memory, checks a photo's MD5 and hands the item to the saving half.
//
// Everything here runs on the main thread except the PNG encoding of an
// outgoing photo, which hands its result back to the main queue.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

#include "app/ImageManipulator.h"
#include "app/KivvelViewController.h"
#include "app/PersonArchive.h"
#include "app/ProgressIndicator.h"
#include "app/TransferPacket.h"
#include "platform/addressbook/ABPerson.h"
#include "platform/assetslibrary/ALAsset.h"
#include "platform/avfoundation/AVAudioPlayer.h"
#include "platform/coregraphics/CGImageCodec.h"
#include "platform/dispatch/DispatchQueue.h"
#include "platform/foundation/NSBundle.h"
#include "platform/foundation/NSFileHandle.h"
#include "platform/foundation/NSFileManager.h"
#include "platform/foundation/NSPathUtilities.h"
#include "platform/foundation/NSRunLoop.h"
#include "platform/foundation/NSURL.h"
#include "platform/gamekit/GKSession.h"
#include "platform/uikit/UIDevice.h"
#include "platform/uikit/UIImage.h"

namespace {

// "%@" and "%d" filled in order, as the platform's string formats do.
std::string format(std::string text, const std::vector<std::string>& arguments) {
    std::size_t from = 0;
    for (const auto& argument : arguments) {
        std::size_t at = std::string::npos;
        for (const char* marker : {"%@", "%d"}) at = std::min(at, text.find(marker, from));
        if (at == std::string::npos) break;
        text.replace(at, 2, argument);
        from = at + argument.size();
    }
    return text;
}

std::string folder(NSSearchPathDirectory directory) {
    auto paths = NSSearchPathForDirectoriesInDomains(directory, NSUserDomainMask, true);
    return paths.empty() ? std::string() : paths.front();
}

std::string appVersion() { return NSBundle::mainBundle().objectForInfoDictionaryKey("CFBundleVersion").stringValue(); }

// A count as the peer sent it: any integer, widened; unsigned values beyond
// the signed range count as "too big".
std::int64_t wideCount(const Value& value) {
    if (value.type() == Value::Type::UInt) {
        return static_cast<std::int64_t>(
            std::min<std::uint64_t>(value.unsignedIntegerValue(), std::numeric_limits<std::int64_t>::max()));
    }
    if (value.type() == Value::Type::Int) return value.integerValue();
    return 0;
}

std::shared_ptr<UIImage> imageFromQueueElement(const std::shared_ptr<NSObject>& element) {
    if (auto image = std::dynamic_pointer_cast<UIImage>(element)) return image;
    if (auto asset = std::dynamic_pointer_cast<ALAsset>(element)) {
        auto representation = asset->defaultRepresentation();
        if (!representation) return nullptr;
        auto bitmap = representation->fullResolutionImage();
        if (!bitmap) return nullptr;
        return UIImage::imageWithCGImageScaleOrientation(
            bitmap, 1.0, static_cast<UIImageOrientation>(static_cast<int>(representation->orientation())));
    }
    return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Packets

void KivvelViewController::sendPacketWithPayloadTypeSubType(const Value& payload, std::int32_t packetID,
                                                            std::int32_t subtype) {
    // Only the paired peer hears us, whatever else the session is linked with.
    if (!gkSession_ || pairedPeer_.empty()) return;
    if (auto packet = TransferPacket::encode(payload, packetID, subtype)) {
        gkSession_->sendDataToPeers(*packet, {pairedPeer_}, GKSendDataReliable);
    }
}

void KivvelViewController::sendPacketWithPayloadPacketID(const Value& payload, std::int32_t packetID) {
    sendPacketWithPayloadTypeSubType(payload, packetID, 0);
}

void KivvelViewController::sendAck(std::int32_t packetID) { sendPacketWithPayloadPacketID(Value(), packetID); }

void KivvelViewController::sendSyn() { sendPacketWithPayloadPacketID(Value(), PacketSyn); }

void KivvelViewController::sendVersionCheck() {
    sendPacketWithPayloadTypeSubType(Value(std::string(kVersionCheckText)), PacketVersionCheck, kVersionSubtype);
}

void KivvelViewController::sendThumb(const std::shared_ptr<UIImage>& thumb) {
    // A peer that sends us an item while we send ours gives its item up (it
    // yields, we drop its packets), so the panel of its item would stay open.
    if (!isYieldingPeer_ && (hasIncoming_ || receiveProgress_)) stopReceiving();
    // A thumbnail that cannot be encoded still announces the item.
    Value jpeg = Data();
    if (auto data = UIImageJPEGRepresentation(thumb, kThumbJPEGQuality)) jpeg = std::move(*data);
    sendPacketWithPayloadTypeSubType(jpeg, PacketThumb, filetype_);
}

void KivvelViewController::setProgressSend(float value, bool send) {
    const auto& panel = send ? sendProgress_ : receiveProgress_;
    if (panel) panel->setValue(value);
}

std::string KivvelViewController::peerDisplayName() const {
    if (!gkSession_ || pairedPeer_.empty()) return {};
    return gkSession_->displayNameForPeer(pairedPeer_).value_or("");
}

// ---------------------------------------------------------------------------
// Sending

void KivvelViewController::beginItem(std::int32_t filetype) {
    ++sendGeneration_;
    stopResendTimer();
    closeOutgoing();
    isSending_ = true;
    isReadyToSendTotalPackets_ = false;
    payloadReady_ = false;
    sizeAnnounced_ = false;
    chunksStarted_ = false;
    sendAsFile_ = isSendReceiveAsFile_;
    filetype_ = filetype;
}

void KivvelViewController::showSendPanel(const std::string& text, const std::shared_ptr<UIImage>& thumb) {
    if (sendProgress_) sendProgress_->dismissWithClickedButtonIndexAnimated(1, false);
    sendProgress_ = ProgressIndicator::createWithString(text);
    sendProgress_->setDelegate(std::static_pointer_cast<UIAlertViewDelegate>(self<KivvelViewController>()));
    sendProgress_->showWithThumb(thumb);
}

void KivvelViewController::closeOutgoing() {
    if (toSendFile_) toSendFile_->closeFile();
    toSendFile_.reset();
    toSendFilePath_.clear();
    dataToSend_.reset();
    toSendFileSize_ = 0;
    numPacketsToSend_ = 0;
    numPacketsSent_ = 0;
    payloadReady_ = false;
}

bool KivvelViewController::adoptOutgoingFile(const std::string& path) {
    toSendFile_ = NSFileHandle::fileHandleForReadingAtPath(path);
    if (!toSendFile_) return false;
    toSendFilePath_ = path;
    toSendFileSize_ = toSendFile_->seekToEndOfFile();
    toSendFile_->seekToFileOffset(0);
    return true;
}

bool KivvelViewController::prepareOutgoingPayload(Data payload, const std::string& path) {
    closeOutgoing();
    if (payload.empty()) return false;
    if (sendAsFile_) {
        if (!writeToFile(payload, path, false) || !adoptOutgoingFile(path)) {
            closeOutgoing();
            return false;
        }
    } else {
        // Moved, not copied: an in-memory sender holds one copy of its payload.
        toSendFileSize_ = payload.size();
        dataToSend_ = std::move(payload);
    }
    std::int64_t count = packetCountForSize(toSendFileSize_);
    if (toSendFileSize_ == 0 || count > std::numeric_limits<std::int32_t>::max()) {
        closeOutgoing();
        return false;
    }
    numPacketsToSend_ = static_cast<std::int32_t>(count);
    numPacketsSent_ = 0;
    payloadReady_ = true;
    return true;
}

// The item cannot go: the peer (which may already show the thumbnail) hears a
// cancel, the user an error, and the queue moves on.
void KivvelViewController::failSending() {
    bool announced = isSending_;
    stopResendTimer();
    closeOutgoing();
    isSending_ = false;
    if (sendProgress_) sendProgress_->dismissWithClickedButtonIndexAnimated(1, false);
    sendProgress_.reset();
    if (announced) sendAck(PacketCancel);
    showAlert(kBluetoothErrorTitle, kSendErrorMessage);
    // The queue moves on here; a saved answer that waited would start a second item.
    itemSavedPending_ = false;
    if (!imagesToSend_.empty()) sendNextImage();
}

void KivvelViewController::sendNextImage() {
    if (imagesToSend_.empty()) return;
    std::size_t queued = imagesToSend_.size();
    auto element = imagesToSend_.back();
    imagesToSend_.pop_back();
    auto image = imageFromQueueElement(element);
    if (!image) {
        failSending();
        return;
    }
    beginItem(FileTypeImage);
    makePNG(image);
    std::string text = queued < 2 ? kSendingImageText : format(kSendingOneOfText, {std::to_string(queued)});
    auto thumb = ImageManipulator::rescaleImageToSize(image, CGSizeMake(kThumbSide, kThumbSide));
    showSendPanel(text, thumb);
    sendThumb(thumb);
}

void KivvelViewController::makePNG(const std::shared_ptr<UIImage>& image) {
    auto weak = weakSelf<KivvelViewController>();
    std::uint64_t generation = sendGeneration_;
    bool asFile = sendAsFile_;
    std::string path = stringByAppendingPathComponent(folder(NSCachesDirectory), kOutgoingPhotoFile);
    auto main = dispatch_get_main_queue();
    dispatch_async(dispatch_get_global_queue(DISPATCH_QUEUE_PRIORITY_DEFAULT), [=] {
        auto png = UIImagePNGRepresentation(image);
        auto orientation = static_cast<std::int32_t>(image->imageOrientation());
        bool written = png && !png->empty() && (!asFile || writeToFile(*png, path, false));
        std::optional<Data> data;
        if (written && !asFile) data = std::move(*png);
        dispatch_async(main, [=]() mutable {
            auto screen = weak.lock();
            if (!screen || screen->sendGeneration_ != generation || !screen->isSending_) return;
            screen->orientation_ = orientation;
            bool ready = written && (asFile ? screen->adoptOutgoingFile(path) : true);
            if (ready && !asFile) {
                screen->dataToSend_ = std::move(data);
                screen->toSendFileSize_ = screen->dataToSend_->size();
            }
            std::int64_t count = packetCountForSize(screen->toSendFileSize_);
            if (!ready || screen->toSendFileSize_ == 0 || count > std::numeric_limits<std::int32_t>::max()) {
                screen->failSending();
                return;
            }
            screen->numPacketsToSend_ = static_cast<std::int32_t>(count);
            screen->numPacketsSent_ = 0;
            screen->payloadReady_ = true;
            screen->sendTotalPacketsHeader();
        });
    });
}

void KivvelViewController::sendContact(const ABRecordRef& person) {
    if (!person) return;
    std::shared_ptr<UIImage> thumb;
    if (ABPersonHasImageData(person)) {
        if (auto data = ABPersonCopyImageDataWithFormat(person, kABPersonImageFormatThumbnail)) {
            thumb = UIImage::imageWithData(*data);
        }
    }
    if (!thumb) thumb = UIImage::imageNamed(kDefaultThumbName);
    beginItem(FileTypeContact);
    if (!prepareOutgoingPayload(PersonArchiver::archivePerson(person),
                                stringByAppendingPathComponent(folder(NSCachesDirectory), kOutgoingContactFile))) {
        isSending_ = false;
        failSending();
        return;
    }
    sendTotalPacketsNumber();
    auto small = ImageManipulator::rescaleImageToSize(thumb, CGSizeMake(kThumbSide, kThumbSide));
    showSendPanel(kSendingContactText, small);
    sendThumb(small);
}

void KivvelViewController::sendVideoWithImage(const std::shared_ptr<NSURL>& movieURL,
                                              const std::shared_ptr<UIImage>& thumb) {
    beginItem(FileTypeVideo);
    bool ready = false;
    if (movieURL) {
        if (sendAsFile_) {
            ready = adoptOutgoingFile(movieURL->path()) && toSendFileSize_ > 0;
            std::int64_t count = packetCountForSize(toSendFileSize_);
            if (ready && count <= std::numeric_limits<std::int32_t>::max()) {
                numPacketsToSend_ = static_cast<std::int32_t>(count);
                numPacketsSent_ = 0;
                payloadReady_ = true;
            } else {
                ready = false;
            }
        } else if (auto data = dataWithContentsOfFile(movieURL->path())) {
            ready = prepareOutgoingPayload(std::move(*data), {});
        }
    }
    if (!ready) {
        isSending_ = false;
        failSending();
        return;
    }
    sendTotalPacketsNumber();
    auto small = ImageManipulator::rescaleImageToSize(thumb, CGSizeMake(kThumbSide, kThumbSide));
    showSendPanel(kSendingVideoText, small);
    sendThumb(small);
}

void KivvelViewController::sendTotalPacketsHeader() { sendTotalPackets(true); }
void KivvelViewController::sendTotalPacketsNumber() { sendTotalPackets(false); }

// The rendezvous: the first of the two events (thumbnail acknowledged,
// payload prepared) only arms it; the second sends the size once.
void KivvelViewController::sendTotalPackets(bool header) {
    if (!isReadyToSendTotalPackets_) {
        isReadyToSendTotalPackets_ = true;
        return;
    }
    if (!isSending_ || !payloadReady_ || sizeAnnounced_) return;
    sizeAnnounced_ = true;
    setProgressSend(0, true);
    if (header) {
        std::string md5 = sendAsFile_ ? fileMD5HexString(toSendFilePath_, 4096).value_or("")
                                      : MD5fromData(dataToSend_ ? *dataToSend_ : Data());
        TotalPacketsHeader totals{numPacketsToSend_, md5, orientation_};
        sendPacketWithPayloadTypeSubType(Value(totals.encode()), PacketTotalPacketsHeader, kHeaderSubtype);
    } else {
        sendPacketWithPayloadTypeSubType(Value(numPacketsToSend_), PacketTotalPacketsNumber, orientation_);
    }
}

void KivvelViewController::sendCurrentChunk() {
    if (!isSending_ || !payloadReady_) return;
    std::int64_t length = chunkLength(toSendFileSize_, numPacketsSent_);
    if (length <= 0) return;
    std::uint64_t offset = static_cast<std::uint64_t>(numPacketsSent_) * static_cast<std::uint64_t>(kPacketDataSize);
    Data chunk;
    if (sendAsFile_) {
        if (toSendFile_ && toSendFile_->seekToFileOffset(offset)) {
            chunk = toSendFile_->readDataOfLength(static_cast<std::size_t>(length));
        }
    } else if (dataToSend_ && offset + static_cast<std::uint64_t>(length) <= dataToSend_->size()) {
        auto begin = dataToSend_->begin() + static_cast<std::ptrdiff_t>(offset);
        chunk.assign(begin, begin + length);
    }
    if (chunk.size() != static_cast<std::size_t>(length)) {
        // The file changed under us: what would go out is not the announced payload.
        failSending();
        return;
    }
    sendPacketWithPayloadPacketID(Value(std::move(chunk)), numPacketsSent_);
    stopResendTimer();
    auto weak = weakSelf<KivvelViewController>();
    nstimer_ = NSTimer::scheduledTimerWithTimeInterval(kResendInterval, false, [weak](NSTimer&) {
        if (auto screen = weak.lock()) screen->sendSyn();
    });
}

void KivvelViewController::stopResendTimer() {
    if (nstimer_) nstimer_->invalidate();
    nstimer_.reset();
}

void KivvelViewController::stopSending() {
    ++sendGeneration_;
    stopResendTimer();
    closeOutgoing();
    isSending_ = false;
    isReadyToSendTotalPackets_ = false;
    sizeAnnounced_ = false;
    chunksStarted_ = false;
    imagesToSend_.clear();
    itemSavedPending_ = false;
    if (sendProgress_) sendProgress_->dismissWithClickedButtonIndexAnimated(1, true);
    sendProgress_.reset();
}

void KivvelViewController::stopReceiving() {
    numPacketsToReceive_ = 0;
    numPacketsReceived_ = 0;
    if (receiveProgress_) receiveProgress_->dismissWithClickedButtonIndexAnimated(1, true);
    receiveProgress_.reset();
    receivedData_.reset();
    if (receivedFile_) receivedFile_->closeFile();
    receivedFile_.reset();
    Data().swap(pendingWrite_);
    hasIncoming_ = false;
    incomingBytes_ = 0;
    completedPackets_ = 0;
}

bool KivvelViewController::flushIncoming() {
    if (!receivedFile_ || !receivedFile_->writeData(pendingWrite_)) return false;
    pendingWrite_.clear();
    return true;
}

void KivvelViewController::transferDidDisconnect() {
    stopSending();
    stopReceiving();
    // A cancel over a later pairing is never about a contact received before.
    incomingContact_ = 0;
    // What the peer's packets put up goes with the peer; a contact's prompt
    // stays, as nothing is saved without its YES, and so does what the
    // person's own album refused.
    takeDownPeerAlerts();
}

// ---------------------------------------------------------------------------
// Receiving

void KivvelViewController::receiveDataFromPeerInSessionContext(const Data& data, const std::string& peerID,
                                                               const std::shared_ptr<GKSession>& session, void*) {
    // Only the paired peer's packets count: a second link's would drive the
    // same item's acknowledgements twice.
    if (pairedPeer_.empty() || peerID != pairedPeer_ || session != gkSession_) return;
    // The peer's bytes are untrusted: what does not decode, or carries a
    // payload of another class than its kind's, is ignored.
    auto decoded = TransferPacket::decode(data);
    if (!decoded || !decoded->payloadFitsKind()) return;
    const TransferPacket& packet = *decoded;

    switch (packet.packetID) {
    case AckTotalPacketsHeader:
    case AckTotalPacketsNumber:
        stopResendTimer();
        if (isSending_ && sizeAnnounced_) {
            chunksStarted_ = true;
            numPacketsSent_ = 0;
            sendCurrentChunk();
            setProgressSend(0, true);
        }
        return;
    case AckItemSaved:
        // An answer that overtakes a newer item (or the last AckData of its
        // own) must not start the next photo in the middle of the current
        // one; it waits until that one ends.
        if (isSending_) {
            itemSavedPending_ = true;
            return;
        }
        sendNextImage();
        return;
    case AckThumb:
        // The peer has our newer item: its cancels are about that one now.
        incomingContact_ = 0;
        if (!isSending_) return;
        if (filetype_ == FileTypeImage) {
            sendTotalPacketsHeader();
        } else {
            sendTotalPacketsNumber();
        }
        return;
    case AckCancel:
        // Our cancel went through: like the peer, abandon both halves' items
        // (a panel's cancel leaves the incoming one behind otherwise).
        stopResendTimer();
        stopReceiving();
        return;
    case AckData:
        handleAckData(packet);
        return;
    case PacketVersionCheck:  // also PacketSyn
        if (packet.subtype == kVersionSubtype) {
            Dictionary version{{"appVersion", Value(appVersion())},
                               {"systemVersion", Value(UIDevice::currentDevice()->systemVersion())}};
            sendPacketWithPayloadTypeSubType(Value(std::move(version)), AckData, kVersionSubtype);
        } else {
            sendPacketWithPayloadPacketID(packet.payload, AckData);
        }
        return;
    case PacketCancel:
        if (isSending_) stopSending();
        sendAck(AckCancel);
        stopReceiving();
        // A contact completed just before the cancel arrived is still
        // incoming until the user says YES: the sender did not share it.
        withdrawIncomingContactPrompt();
        if (errorSoundPlayer_) errorSoundPlayer_->play();
        showPeerAlert(PeerAlert::Cancelled, "", format(kPeerCancelledFormat, {peerDisplayName()}));
        return;
    case PacketThumb: {
        if (!acceptsPacketWhileSending()) return;
        sendAck(AckThumb);
        // A new item: whatever was half received is abandoned, and a cancel
        // from now on is about this one, not the contact received before.
        incomingContact_ = 0;
        if (receivedFile_) receivedFile_->closeFile();
        receivedFile_.reset();
        pendingWrite_.clear();
        receivedData_.reset();
        hasIncoming_ = false;
        completedPackets_ = 0;
        numPacketsToReceive_ = 0;
        numPacketsReceived_ = 0;
        receiveThumb_ = thumbnailFromPeer(packet.payload.data());
        incomingFiletype_ = packet.subtype;
        std::string text;
        if (packet.subtype == FileTypeImage) text = kReceivingImageText;
        if (packet.subtype == FileTypeContact) text = kReceivingContactText;
        if (packet.subtype == FileTypeVideo) text = kReceivingVideoText;
        if (receiveProgress_) receiveProgress_->dismissWithClickedButtonIndexAnimated(1, false);
        receiveProgress_ = ProgressIndicator::createWithString(text);
        receiveProgress_->setDelegate(std::static_pointer_cast<UIAlertViewDelegate>(self<KivvelViewController>()));
        receiveProgress_->showWithThumb(receiveThumb_);
        return;
    }
    case PacketTotalPacketsHeader: {
        if (!acceptsPacketWhileSending()) return;
        auto header = TotalPacketsHeader::decode(*packet.payload.data());
        if (!header) return;
        handleSizeAnnouncement(header->totalPackets, header->md5Sum, header->orientation, AckTotalPacketsHeader);
        return;
    }
    case PacketTotalPacketsNumber:
        if (!acceptsPacketWhileSending()) return;
        handleSizeAnnouncement(wideCount(packet.payload), "", packet.subtype, AckTotalPacketsNumber);
        return;
    default:
        handleDataPacket(packet);
        return;
    }
}

// When both sides send at once, the yielding peer gives up its own item and
// takes the packet; the other drops it unanswered.
bool KivvelViewController::acceptsPacketWhileSending() {
    if (!isSending_) return true;
    if (!isYieldingPeer_) return false;
    stopSending();
    return true;
}

void KivvelViewController::handleAckData(const TransferPacket& packet) {
    stopResendTimer();
    const Value& payload = packet.payload;
    // A peer too old to know the version check sends our check back.
    if (const Data* bytes = payload.data(); bytes && bytes->size() >= 4) {
        std::uint32_t raw = static_cast<std::uint32_t>((*bytes)[0]) | static_cast<std::uint32_t>((*bytes)[1]) << 8 |
                            static_cast<std::uint32_t>((*bytes)[2]) << 16 |
                            static_cast<std::uint32_t>((*bytes)[3]) << 24;
        std::int32_t first;
        std::memcpy(&first, &raw, sizeof first);
        if (first == PacketVersionCheck) {
            if (errorSoundPlayer_) errorSoundPlayer_->play();
            showPeerAlert(PeerAlert::OldVersion, "", format(kOldVersionFormat, {peerDisplayName()}));
            return;
        }
    }
    if (packet.subtype == kVersionSubtype) {
        const Value& theirs = payload["appVersion"];
        std::string mine = appVersion();
        if (theirs.isString() && theirs.stringValue() == mine) return;
        if (errorSoundPlayer_) errorSoundPlayer_->play();
        showPeerAlert(PeerAlert::OtherVersion, "",
                      format(kVersionMismatchFormat, {peerDisplayName(), theirs.stringValue(), mine}));
        return;
    }
    if (!isSending_ || !chunksStarted_) return;
    if (payload.isInteger() && !payload.isBool() && wideCount(payload) == numPacketsSent_) ++numPacketsSent_;
    setProgressSend(static_cast<float>(numPacketsSent_) / static_cast<float>(numPacketsToSend_), true);
    if (numPacketsSent_ >= numPacketsToSend_) {
        isSending_ = false;
        chunksStarted_ = false;
        closeOutgoing();
        if (imagesToSend_.empty()) {
            if (sendProgress_) sendProgress_->dismissWithClickedButtonIndexAnimated(1, true);
            sendProgress_.reset();
        }
        if (itemSavedPending_) {
            itemSavedPending_ = false;
            sendNextImage();
        }
        return;
    }
    sendCurrentChunk();
}

std::shared_ptr<UIImage> KivvelViewController::thumbnailFromPeer(const Data* encoded) {
    receiveThumbStandsIn_ = false;
    if (!encoded) return nullptr;
    // The header says how large a bitmap the thumbnail would take, before
    // anything is decoded: a few kilobytes can claim hundreds of megabytes.
    if (auto size = CGImageReadPixelSize(*encoded);
        size && (size->width > kReceivedThumbMaxSide || size->height > kReceivedThumbMaxSide)) {
        receiveThumbStandsIn_ = true;
        return UIImage::imageNamed(kDefaultThumbName);
    }
    // The decoder checks the bound from the header too: a header the reader
    // above could not read still makes no larger bitmap.
    auto thumb = UIImage::imageWithCGImage(
        CGImageCreateWithEncodedData(*encoded, kReceivedThumbMaxSide * kReceivedThumbMaxSide));
    if (!thumb) return nullptr;
    // What is kept (panel, prompt, bubble) is no larger than what Kivvel sends.
    const CGFloat keptSide = kThumbSide * kThumbScale;
    const CGSize pixels = thumb->pixelSize();
    if (pixels.width > keptSide || pixels.height > keptSide) {
        thumb = ImageManipulator::rescaleImageToSize(thumb, CGSizeMake(kThumbSide, kThumbSide));
    }
    return thumb;
}

void KivvelViewController::refuseIncoming() {
    sendAck(PacketCancel);
    stopReceiving();
    showPeerAlert(PeerAlert::ReceiveError, kBluetoothErrorTitle, kReceiveErrorMessage);
}

void KivvelViewController::handleSizeAnnouncement(std::int64_t count, const std::string& md5,
                                                  std::int32_t orientation, std::int32_t ackID) {
    if (receivedFile_) receivedFile_->closeFile();
    receivedFile_.reset();
    pendingWrite_.clear();
    receivedData_.reset();
    hasIncoming_ = false;
    receiveAsFile_ = isSendReceiveAsFile_;
    std::string documents = folder(NSDocumentDirectory);
    std::uint64_t bound = kMaxInMemoryPayload;
    if (receiveAsFile_) {
        auto volume = NSFileManager::defaultManager()->attributesOfFileSystemForPath(documents);
        bound = volume ? (*volume)[NSFileSystemFreeSize].unsignedIntegerValue() : 0;
    }
    // Every chunk holds at most 10000 bytes, so the count bounds the size.
    if (count <= 0 || count > std::numeric_limits<std::int32_t>::max() ||
        static_cast<std::uint64_t>(count) > bound / static_cast<std::uint64_t>(kPacketDataSize)) {
        refuseIncoming();
        return;
    }
    numPacketsToReceive_ = static_cast<std::int32_t>(count);
    numPacketsReceived_ = 0;
    md5Sum_ = md5;
    incomingOrientation_ = orientation;
    incomingBound_ = bound;
    incomingBytes_ = 0;
    sendPacketWithPayloadPacketID(Value(numPacketsToReceive_), ackID);
    if (receiveAsFile_) {
        receivedFilePath_ = stringByAppendingPathComponent(documents, kIncomingFile);
        pendingWrite_.reserve(kIncomingWriteBatch + kPacketDataSize);
        auto files = NSFileManager::defaultManager();
        if (!files->createFileAtPath(receivedFilePath_, Data()) ||
            !(receivedFile_ = NSFileHandle::fileHandleForUpdatingAtPath(receivedFilePath_))) {
            refuseIncoming();
            return;
        }
    } else {
        // Room for the whole announced payload at once (the count is bounded
        // above), so that growing never holds two copies.
        receivedData_.emplace();
        receivedData_->reserve(static_cast<std::size_t>(numPacketsToReceive_) * static_cast<std::size_t>(kPacketDataSize));
    }
    hasIncoming_ = true;
}

void KivvelViewController::handleDataPacket(const TransferPacket& packet) {
    if (!hasIncoming_) {
        // Nothing announced: there is nowhere for the bytes to go. A chunk of
        // the item just completed is a resend after its acknowledgement was
        // lost, and its sender waits for that number: it is answered, outside
        // the yielding rule, since no item of the peer's is under way to yield to.
        if (packet.packetID >= 0 && packet.packetID < completedPackets_ && packet.payload.isData()) {
            sendPacketWithPayloadPacketID(Value(packet.packetID), AckData);
        }
        return;
    }
    if (!acceptsPacketWhileSending()) return;
    const Data* chunk = packet.payload.data();
    if (!chunk || chunk->size() > static_cast<std::size_t>(kPacketDataSize)) {
        refuseIncoming();
        return;
    }
    sendPacketWithPayloadPacketID(Value(packet.packetID), AckData);
    if (packet.packetID != numPacketsReceived_) return;
    if (incomingBytes_ + chunk->size() > incomingBound_) {
        refuseIncoming();
        return;
    }
    if (receiveAsFile_) {
        // Chunks go to the file in batches: each 10000-byte write would leave
        // a page half written for the next one to finish.
        pendingWrite_.insert(pendingWrite_.end(), chunk->begin(), chunk->end());
        bool last = numPacketsReceived_ + 1 >= numPacketsToReceive_;
        if ((last || pendingWrite_.size() >= kIncomingWriteBatch) && !flushIncoming()) {
            refuseIncoming();
            return;
        }
    } else {
        receivedData_->insert(receivedData_->end(), chunk->begin(), chunk->end());
    }
    incomingBytes_ += chunk->size();
    ++numPacketsReceived_;
    setProgressSend(static_cast<float>(numPacketsReceived_) / static_cast<float>(numPacketsToReceive_), false);
    if (numPacketsReceived_ >= numPacketsToReceive_) completeIncoming();
}

void KivvelViewController::completeIncoming() {
    const std::int32_t completed = numPacketsToReceive_;
    numPacketsToReceive_ = 0;
    numPacketsReceived_ = 0;
    if (receiveAsFile_ && receivedFile_) {
        receivedFileSize_ = receivedFile_->seekToEndOfFile();
        receivedFile_->seekToFileOffset(0);
    } else {
        receivedFileSize_ = receivedData_ ? receivedData_->size() : 0;
    }
    std::string documents = folder(NSDocumentDirectory);
    switch (incomingFiletype_) {
    case FileTypeImage: {
        std::string md5 = receiveAsFile_ ? fileMD5HexString(receivedFilePath_, 4096).value_or("")
                                         : MD5fromData(receivedData_ ? *receivedData_ : Data());
        if (!md5Sum_.empty() && md5Sum_ != md5) {
            showPeerAlert(PeerAlert::ReceiveError, kBluetoothErrorTitle, kReceiveErrorMessage);
            sendAck(PacketCancel);
            break;
        }
        auto decoded = receiveAsFile_ ? UIImage::imageWithContentsOfFile(receivedFilePath_)
                                      : UIImage::imageWithData(receivedData_ ? *receivedData_ : Data());
        std::shared_ptr<UIImage> image;
        if (decoded) {
            image = UIImage::imageWithCGImageScaleOrientation(decoded->CGImage(), 1.0,
                                                              static_cast<UIImageOrientation>(incomingOrientation_));
        }
        saveImageSize(image, receivedFileSize_);
        break;
    }
    case FileTypeContact: {
        Data archive;
        if (receiveAsFile_) {
            archive = receivedFile_ ? receivedFile_->readDataToEndOfFile() : Data();
        } else if (receivedData_) {
            archive = *receivedData_;
        }
        saveContact(archive);
        break;
    }
    case FileTypeVideo: {
        std::string moviePath = stringByAppendingPathComponent(documents, kIncomingVideoFile);
        bool stored = false;
        if (receiveAsFile_) {
            if (receivedFile_) receivedFile_->closeFile();
            receivedFile_.reset();
            auto files = NSFileManager::defaultManager();
            if (files->fileExistsAtPath(moviePath)) files->removeItemAtPath(moviePath);
            stored = files->moveItemAtPath(receivedFilePath_, moviePath);
        } else {
            stored = receivedData_ && writeToFile(*receivedData_, moviePath, true);
        }
        if (stored) {
            saveVideoSize(NSURL::fileURLWithPath(moviePath), receivedFileSize_);
        } else {
            showPeerAlert(PeerAlert::ReceiveError, kBluetoothErrorTitle, kReceiveErrorMessage);
            sendAck(PacketCancel);
        }
        break;
    }
    default:
        break;
    }
    stopReceiving();
    completedPackets_ = completed;
}
