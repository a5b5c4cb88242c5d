// Bytes waiting for the line: the epoch's sentences in order, answers slipped in between them.
#include "output_queue.h"

#include <algorithm>

namespace sim {

// Holds the epoch stream and the answers in two lists and merges them only as bytes go out.
// current() chooses the list, front() and peek() show its bytes, and consume() removes them, so
// peek() has to make the same choices as consume(). bytes_ counts what is unsent in both lists,
// offset_ what has gone of the item in progress, and sent_ what has gone in total.
void OutputQueue::push_back(std::string bytes, bool sentence)
{
    if (bytes.empty())
        return;
    bytes_ += bytes.size();
    stream_.push_back({std::move(bytes), sentence});
}

// With sent_ at 100 and 20 bytes on their way, the answer waits for the first boundary at or after
// 120.
void OutputQueue::push_answer(std::string bytes, std::size_t on_its_way)
{
    bytes_ += bytes.size();
    answers_.push_back({std::move(bytes), false, sent_ + on_its_way});
}

bool OutputQueue::answer_may_go(std::size_t answer, std::size_t stream, std::size_t sent) const
{
    // With no stream item left there is nothing to cut into, so the answer needn't wait for its
    // count.
    return answer < answers_.size() &&
           (stream == stream_.size() || sent >= answers_[answer].not_before);
}

const std::deque<OutputQueue::Item> &OutputQueue::current() const
{
    // Once an item has begun its list is fixed; otherwise an answer falling due halfway would
    // break into a sentence.
    bool answer = offset_ > 0 ? answer_in_progress_ : answer_may_go(0, 0, sent_);
    return answer ? answers_ : stream_;
}

std::deque<OutputQueue::Item> &OutputQueue::current()
{
    return const_cast<std::deque<Item> &>(static_cast<const OutputQueue *>(this)->current());
}

std::string_view OutputQueue::front() const
{
    const std::deque<Item> &list = current();
    if (list.empty())
        return {};
    return std::string_view(list.front().bytes).substr(offset_);
}

std::string OutputQueue::peek(std::size_t n) const
{
    // The item in progress, then at each boundary an answer if one may go, else the next
    // sentence: the order consume() follows.
    std::string out(front().substr(0, n));
    bool answer_first = &current() == &answers_;
    std::size_t answer = answer_first ? 1 : 0;
    std::size_t stream = answer_first || stream_.empty() ? 0 : 1;
    while (out.size() < n && (answer < answers_.size() || stream < stream_.size())) {
        const Item &item = answer_may_go(answer, stream, sent_ + out.size()) ? answers_[answer++]
                                                                              : stream_[stream++];
        out.append(item.bytes, 0, n - out.size());
    }
    return out;
}

int OutputQueue::consume(std::size_t n)
{
    int finished = 0;
    while (n > 0 && !empty()) {
        std::size_t part = std::min(n, front().size());
        finished += consume_front(part);
        n -= part;
    }
    return finished;
}

int OutputQueue::consume_front(std::size_t n)
{
    std::deque<Item> &list = current();
    // Noted before offset_ moves, because current() relies on it as soon as offset_ is above 0.
    answer_in_progress_ = &list == &answers_;
    offset_ += n;
    bytes_ -= n;
    sent_ += n;
    if (offset_ < list.front().bytes.size())
        return 0;
    int finished = list.front().sentence ? 1 : 0;
    list.pop_front();
    offset_ = 0;
    return finished;
}

void OutputQueue::clear()
{
    stream_.clear();
    answers_.clear();
    offset_ = 0;
    bytes_ = 0;
}

}  // namespace sim
