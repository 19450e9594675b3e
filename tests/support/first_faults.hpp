// SPDX-License-Identifier: MIT
// The faults of a check over many values (every x of a set, every level, every
// amplitude), reported the one way the tests do it: the first few in full as
// test failures, the rest only counted, so that a broken routine fails with ten
// readable lines and how many there were in all, not with thousands.
#ifndef VARNEL_TESTS_SUPPORT_FIRST_FAULTS_HPP
#define VARNEL_TESTS_SUPPORT_FIRST_FAULTS_HPP

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <utility>

namespace varnel_test {

class FirstFaults {
public:
    // One fault being described: what is streamed into it becomes a test
    // failure when it is among the first shown, and is dropped otherwise.
    class Fault {
    public:
        explicit Fault(bool shown) : shown_(shown) {}
        Fault(Fault&& other) noexcept : shown_(other.shown_), text_(std::move(other.text_)) { other.shown_ = false; }
        Fault(const Fault&) = delete;
        Fault& operator=(const Fault&) = delete;
        Fault& operator=(Fault&&) = delete;
        ~Fault() {
            if (shown_) ADD_FAILURE() << text_.str();
        }
        template <class T>
        Fault& operator<<(const T& value) {
            if (shown_) text_ << value;
            return *this;
        }

    private:
        bool shown_;
        std::ostringstream text_;
    };

    explicit FirstFaults(std::size_t shown = 10) : shown_(shown) {}

    // Counts a fault: `faults.add() << "x=" << x << ...;`.
    Fault add() { return Fault(++count_ <= shown_); }

    // How many faults there were in all; a test ends with
    // EXPECT_EQ(0u, faults.count()) << "of " << n << " x".
    std::size_t count() const { return count_; }

private:
    std::size_t shown_;
    std::size_t count_ = 0;
};

} // namespace varnel_test

#endif
