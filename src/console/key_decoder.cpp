/*
 * Turns terminal bytes into queued keys. An escape byte may be the Escape key or the start of
 * something longer, so it is held back until the next byte, a named key or inputRanDry settles it.
 * beginRead has to come before the bytes of each read, because only a byte from the same read can
 * join the escape.
 */
#include "console/key_decoder.h"

#include <utility>

namespace frg {
namespace {

constexpr unsigned char kEscapeByte = 27;

bool isSequenceIntroducer(unsigned char byte) {
    return byte == '[' || byte == 'O';
}
bool isParameterOrIntermediate(unsigned char byte) {
    return byte >= 0x20 && byte <= 0x3F;
}
bool isFinal(unsigned char byte) {
    return byte >= 0x40 && byte <= 0x7E;
}
bool isPrintable(unsigned char byte) {
    return byte > ' ' && byte < 127;
}

}  // namespace

void KeyDecoder::beginRead(bool waitingForKeys) {
    ++read_;
    readWhileWaiting_ = waitingForKeys;
}

void KeyDecoder::feedByte(unsigned char byte) {
    switch (state_) {
        case State::Ground:
            break;
        case State::Escape: {
            const bool sameRead = escapeRead_ == read_;
            if (sameRead && isSequenceIntroducer(byte)) {
                state_ = State::Sequence;
                return;
            }
            // Outside a waiting read, Escape and a letter typed one after the other may arrive
            // together, so they stay two keys.
            if (sameRead && readWhileWaiting_ && isPrintable(byte)) {
                emit(keyForAlt(byte));
                state_ = State::Ground;
                return;
            }
            endPending();
            break;
        }
        case State::Sequence:
            if (isParameterOrIntermediate(byte)) {
                return;
            }
            // The whole sequence gives one key: after ESC [, the 5 is skipped and ~ ends it.
            if (isFinal(byte)) {
                endPending();
                return;
            }
            // The byte doesn't belong to the sequence, so it is handled below as a fresh one.
            endPending();
            break;
    }
    if (byte == kEscapeByte) {
        state_ = State::Escape;
        escapeRead_ = read_;
    } else {
        emit(keyForByte(byte));
    }
}

void KeyDecoder::feedNamed(NamedKey named) {
    endPending();
    emit(keyForNamed(named));
}

void KeyDecoder::inputRanDry() {
    endPending();
}

void KeyDecoder::endPending() {
    if (state_ == State::Escape) {
        emit(keyForByte(kEscapeByte));
    } else if (state_ == State::Sequence) {
        emit(keyForNamed(NamedKey::Other));
    }
    state_ = State::Ground;
}

std::string KeyDecoder::take() {
    // The queue must not be empty here.
    std::string key = std::move(keys_.front());
    keys_.pop_front();
    return key;
}

}  // namespace frg
