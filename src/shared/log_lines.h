#pragma once
// The log's lines, oldest first, in chunks that never change once full: a copy
// shares the full chunks (a pointer each) and copies only the lines of the
// chunk being filled, so the window's copy of the status each frame costs a
// few pointers and at most one chunk of lines, however long the log. Full
// chunks may be held by several threads at once; only the copy's owner
// changes the copy.

#include <cstddef>
#include <deque>
#include <iterator>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace qro::shared {

class LogLines {
public:
    static constexpr std::size_t kChunkLines = 32;

    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = std::string;
        using difference_type = std::ptrdiff_t;
        using pointer = const std::string*;
        using reference = const std::string&;

        const_iterator() = default;
        const_iterator(const LogLines* lines, std::size_t i) : lines_(lines), i_(i) {}
        const std::string& operator*() const { return (*lines_)[i_]; }
        const std::string* operator->() const { return &(*lines_)[i_]; }
        const_iterator& operator++() {
            ++i_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++i_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) { return a.i_ == b.i_; }

    private:
        const LogLines* lines_ = nullptr;
        std::size_t i_ = 0;
    };

    std::size_t size() const { return full_.size() * kChunkLines - skipped_ + filling_.size(); }
    bool empty() const { return size() == 0; }

    const std::string& operator[](std::size_t i) const {
        const std::size_t at = skipped_ + i;
        const std::size_t chunk = at / kChunkLines;
        if (chunk < full_.size()) return (*full_[chunk])[at % kChunkLines];
        return filling_[at - full_.size() * kChunkLines];
    }
    const std::string& front() const { return (*this)[0]; }
    const std::string& back() const { return (*this)[size() - 1]; }
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    void push_back(std::string line) {
        filling_.push_back(std::move(line));
        if (filling_.size() < kChunkLines) return;
        full_.push_back(std::make_shared<const Chunk>(std::move(filling_)));
        filling_ = {};
        filling_.reserve(kChunkLines);
    }

    // Drops the oldest line; the chunks that held it are not changed.
    void pop_front() {
        if (full_.empty()) {
            filling_.erase(filling_.begin());
            return;
        }
        if (++skipped_ < kChunkLines) return;
        full_.pop_front();
        skipped_ = 0;
    }

    void clear() { *this = LogLines(); }

private:
    using Chunk = std::vector<std::string>;
    std::deque<std::shared_ptr<const Chunk>> full_;  // each kChunkLines lines
    std::size_t skipped_ = 0;                        // lines of the first full chunk already dropped
    Chunk filling_;                                  // fewer than kChunkLines lines
};

}  // namespace qro::shared
