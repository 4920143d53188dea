/*
 * Keeps the exchanges that wait for a reply and picks the one an incoming reply belongs to. open()
 * appends an entry and may note its sequence number in the peer's record; match() drops entries
 * that no longer wait, scores the peer's numbers and marks the chosen entry as dispatching;
 * settle() then removes that entry or frees it for another reply. Contexts are held weakly, so an
 * entry whose context has gone disappears at the next sweep. Entries stay in opening order, which
 * the searches rely on to find the oldest first.
 */
#include "comm/ReplyMatcher.h"

#include <algorithm>

#include "comm/IOHandler.h"
#include "protocol/Types.h"

namespace comm {

namespace {

// A context without a promise counts as waiting, since nothing on it could show that it has ended;
// its deadline closes it.
bool stillWaits(const std::shared_ptr<MessageContext>& context) {
    return context && !(context->promise && context->promise->getIsHandled());
}

}  // namespace

bool ReplyMatcher::PeerRecord::sentRecently(ReplyKey key, std::uint8_t sequence) const {
    return std::any_of(recent.begin(), recent.begin() + static_cast<std::ptrdiff_t>(recentCount),
                       [&](const Sent& sent) { return sent.key == key && sent.sequence == sequence; });
}

// The reference points into peers_ and is good only until the next call that adds a peer, because
// push_back may move the records.
ReplyMatcher::PeerRecord& ReplyMatcher::record(Peer peer) {
    for (auto& known : peers_) {
        if (known.peer == peer) return known;
    }
    peers_.push_back(PeerRecord{});
    peers_.back().peer = peer;
    return peers_.back();
}

const ReplyMatcher::PeerRecord* ReplyMatcher::find(Peer peer) const {
    for (const auto& known : peers_) {
        if (known.peer == peer) return &known;
    }
    return nullptr;
}

ReplyMatcher::Ticket ReplyMatcher::open(const std::shared_ptr<MessageContext>& context, const Expectation& expected,
                                        ReplyKey key, int sequence, Peer peer, bool anyPeer,
                                        Clock::time_point deadline) {
    const Ticket ticket = nextTicket_++;
    open_.push_back({ticket, context, expected, key, sequence, peer, anyPeer, deadline});
    if (sequence >= 0 && !anyPeer) {
        PeerRecord& known = record(peer);
        known.recent[known.recentNext] = {key, static_cast<std::uint8_t>(sequence)};
        // The ring overwrites its oldest entry: after 32 requests recentNext is back at 0 and
        // recentCount stays at 32, so the 33rd replaces the first.
        known.recentNext = (known.recentNext + 1) % known.recent.size();
        known.recentCount = std::min(known.recentCount + 1, known.recent.size());
    }
    return ticket;
}

void ReplyMatcher::close(Ticket ticket) {
    open_.erase(
        std::remove_if(open_.begin(), open_.end(), [ticket](const Open& entry) { return entry.ticket == ticket; }),
        open_.end());
}

void ReplyMatcher::sweep(Clock::time_point now) {
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [now](const Open& entry) {
                                   return now >= entry.deadline || !stillWaits(entry.context.lock());
                               }),
                open_.end());
}

ReplyMatcher::Result ReplyMatcher::match(Peer from, ReplyKey key, int sequence, Clock::time_point now) {
    sweep(now);
    // An exchange sent to the replying peer comes first; another one may be shown the reply, which
    // cannot settle it (see Result::fromPeer).
    const auto fromItsPeer = [&](const Open& entry) { return entry.anyPeer || entry.peer == from; };
    const auto candidate = [&](const Open& entry) { return !entry.dispatching && entry.key == key; };
    // Searches first for an entry sent to the replying peer, then for one that fits whoever it was
    // sent to. Both searches take the oldest fit.
    const auto pick = [&](auto&& accepts) {
        const auto ours = std::find_if(open_.begin(), open_.end(),
                                       [&](const Open& entry) { return accepts(entry) && fromItsPeer(entry); });
        return ours != open_.end() ? ours : std::find_if(open_.begin(), open_.end(), accepts);
    };
    const bool sequenced = sequence >= 0 && key.bodyType != PacketRequestType;
    auto chosen = open_.end();
    if (sequenced) {
        chosen = pick([&](const Open& entry) { return candidate(entry) && entry.sequence == sequence; });
        PeerRecord& known = record(from);
        // Two replies with matching numbers bring a new peer from 0 to 2, where it counts as
        // echoing, and four bring it to the limit of 4. Unknown numbers then lower it to 3 and 2,
        // and those replies are refused; the third lowers it to 1 and is matched by kind again.
        if (chosen != open_.end() && fromItsPeer(*chosen)) {
            known.score = std::min(known.score + 1, c_scoreLimit);
        } else if (std::any_of(open_.begin(), open_.end(), [&](const Open& entry) {
                       return entry.dispatching && entry.key == key && entry.sequence == sequence;
                   })) {
            // Its exchange is busy with another reply of that number, which its handler may yet
            // leave: this one waits in the queue and is offered to the exchange then.
            return {};
        } else if (known.sentRecently(key, static_cast<std::uint8_t>(sequence))) {
            // The number of a request to this peer that has ended. Unless the peer's numbers
            // have proved to mean nothing, this is that request's reply, come late or twice.
            if (known.score >= 0) return {Result::Late, nullptr, {}, 0};
        } else {
            // If another peer's exchange carries this number it stays chosen, and its handler is
            // shown the reply with fromPeer false.
            known.score = std::max(known.score - 1, -c_scoreLimit);
            // No request of ours to this peer carries that number.
            if (chosen == open_.end() && known.score >= c_echoScore) return {};
        }
    }
    if (chosen == open_.end()) chosen = pick(candidate);
    if (chosen == open_.end()) return {};
    Result result{Result::Exchange, chosen->context.lock(), chosen->expected, chosen->ticket, fromItsPeer(*chosen)};
    // The first packet removes the entry, so a later settle() with this ticket finds nothing and
    // changes nothing. The result is filled in beforehand because the erase invalidates `chosen`.
    if (key.bodyType == PacketRequestType) {
        open_.erase(chosen);
    } else {
        chosen->dispatching = true;
    }
    return result;
}

void ReplyMatcher::settle(Ticket ticket, bool taken) {
    if (taken) {
        close(ticket);
        return;
    }
    const auto found =
        std::find_if(open_.begin(), open_.end(), [ticket](const Open& entry) { return entry.ticket == ticket; });
    if (found != open_.end()) found->dispatching = false;
}

bool ReplyMatcher::awaitsReplyFor(const MessageContext& context, Clock::time_point now) {
    sweep(now);
    return std::any_of(open_.begin(), open_.end(), [&](const Open& entry) {
        return !entry.dispatching && entry.context.lock().get() == &context;
    });
}

// Counts an exchange even while a reply to it is being dispatched, unlike awaitsReplyFor(), which
// looks for one that could take a reply now.
bool ReplyMatcher::awaits(ReplyKey key, Clock::time_point now) {
    sweep(now);
    return std::any_of(open_.begin(), open_.end(), [&](const Open& entry) { return entry.key == key; });
}

bool ReplyMatcher::echoes(Peer peer) const {
    const PeerRecord* known = find(peer);
    return known && known->score >= c_echoScore;
}

void ReplyMatcher::forget(const IOHandler* handler) {
    open_.erase(std::remove_if(open_.begin(), open_.end(),
                               [handler](const Open& entry) {
                                   const auto context = entry.context.lock();
                                   return !context || context->handler == handler;
                               }),
                open_.end());
}

std::vector<std::shared_ptr<MessageContext>> ReplyMatcher::openContexts() const {
    std::vector<std::shared_ptr<MessageContext>> contexts;
    for (const auto& entry : open_) {
        if (auto context = entry.context.lock()) contexts.push_back(std::move(context));
    }
    return contexts;
}

// nextTicket_ runs on, so a ticket from before the clear cannot match an exchange opened later.
void ReplyMatcher::clear() {
    open_.clear();
    peers_.clear();
}

}  // namespace comm
