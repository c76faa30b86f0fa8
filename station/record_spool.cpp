#include "station/record_spool.h"

#include <algorithm>
#include <chrono>
#include <utility>

namespace mira {

namespace {

// Where address holds a password: [from, to) spans, in order.
std::vector<std::pair<size_t, size_t>> SecretSpans(const std::string& address) {
    std::vector<std::pair<size_t, size_t>> spans;
    // scheme://user:password@host...: the password runs from the user's colon to the last '@'
    // before the path (a password may hold '@' written as such).
    const size_t scheme = address.find("://");
    if (scheme != std::string::npos) {
        const size_t from = scheme + 3;
        const size_t pathAt = address.find_first_of("/?", from);
        const size_t end = pathAt == std::string::npos ? address.size() : pathAt;
        const size_t at = end == from ? std::string::npos : address.rfind('@', end - 1);
        if (at != std::string::npos && at >= from) {
            const size_t colon = address.find(':', from);
            if (colon != std::string::npos && colon < at) spans.emplace_back(colon + 1, at);
        }
    }
    // ...?password=...&...
    static const std::string name = "password=";
    for (size_t i = address.find('?'); i != std::string::npos && i < address.size();
         i = address.find('&', i + 1)) {
        if (address.compare(i + 1, name.size(), name) != 0) continue;
        const size_t value = i + 1 + name.size();
        const size_t end = address.find('&', value);
        spans.emplace_back(value, end == std::string::npos ? address.size() : end);
    }
    return spans;
}

}  // namespace

std::string ShownAddress(const std::string& address) {
    std::string shown;
    size_t at = 0;
    for (const auto& [from, to] : SecretSpans(address)) {
        shown += address.substr(at, from - at) + "***";
        at = to;
    }
    return shown + address.substr(at);
}

std::string HideSecrets(std::string text, const std::string& address) {
    for (const auto& [from, to] : SecretSpans(address)) {
        const std::string secret = address.substr(from, to - from);
        if (secret.empty()) continue;
        for (size_t at = 0; (at = text.find(secret, at)) != std::string::npos; at += 3)
            text.replace(at, secret.size(), "***");
    }
    return text;
}

RecordSpool::RecordSpool(std::unique_ptr<RecordDatabase> database, Bounds bounds)
    : database_(std::move(database)), bounds_(bounds) {
    if (bounds_.batch == 0) bounds_.batch = 1;
    thread_ = std::thread([this] { Run(); });
}

RecordSpool::~RecordSpool() {
    Stop();
}

void RecordSpool::Add(const JournalUnit& line) {
    std::lock_guard lock(mutex_);
    waiting_.push_back(line);
    ++added_;
    wake_.notify_all();
}

std::vector<std::string> RecordSpool::TakePut() {
    std::lock_guard lock(mutex_);
    return std::exchange(put_, {});
}

RecordSpool::Standing RecordSpool::Now() const {
    std::lock_guard lock(mutex_);
    Standing s = standing_;
    s.waiting = waiting_.size();
    return s;
}

bool RecordSpool::Settled() const {
    std::lock_guard lock(mutex_);
    return waiting_.empty() || (!standing_.answering && failedAt_ == added_);
}

void RecordSpool::Stop() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        wake_.notify_all();
    }
    if (thread_.joinable()) thread_.join();
}

void RecordSpool::Run() {
    std::unique_lock lock(mutex_);
    uint64_t retryMs = 0;
    while (!stopping_) {
        if (waiting_.empty()) {
            wake_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
            continue;
        }
        // After a failure the next try waits (a new line does not hurry it), so that a database
        // that does not answer is not asked in a loop.
        if (retryMs > 0 &&
            wake_.wait_for(lock, std::chrono::milliseconds(retryMs), [this] { return stopping_; }))
            break;
        const size_t n = std::min(bounds_.batch, waiting_.size());
        const std::vector<JournalUnit> batch(waiting_.begin(), waiting_.begin() + n);
        const uint64_t addedAtStart = added_;
        lock.unlock();
        std::string error;
        const size_t put = std::min(database_->Put(batch, error), n);
        lock.lock();
        for (size_t i = 0; i < put; ++i) {
            const JournalUnit& u = waiting_.front();
            put_.push_back(JournalKey(u.station, u.port, u.startMs));
            waiting_.pop_front();
        }
        ++standing_.tried;
        standing_.put += put;
        if (put < n) {
            standing_.answering = false;
            standing_.error = error.empty() ? "the database took only part of the lines" : error;
            failedAt_ = addedAtStart;
            retryMs =
                retryMs == 0 ? bounds_.retryFirstMs : std::min(retryMs * 2, bounds_.retryMaxMs);
        } else {
            standing_.answering = true;
            standing_.error.clear();
            retryMs = 0;
        }
    }
}

}  // namespace mira
