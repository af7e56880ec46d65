#pragma once
// The status line: its text, and a stamp that changes each time the text is
// set. What comes back later to a status it found (the record of a file
// written, taken in on a later frame) tells by the stamp whether the line is
// still the one it found, also when a command has set the very same words
// again since ("Annulé." after "Annulé.").
//
// It reads as the text it holds. Setting it takes a stamp never given
// before; a copy or a move keeps the stamp (the same status, carried), and a
// user action that fails puts the text back with the stamp it had
// (restore). The text is only ever replaced whole: the calls that would
// change it in place are not offered.

#include <atomic>
#include <cstdint>
#include <string>
#include <type_traits>
#include <utility>

namespace corvane {

class StatusLine : public std::string {
 public:
  StatusLine() noexcept : stamp_(next_stamp()) {}
  StatusLine(const StatusLine&) = default;
  StatusLine(StatusLine&&) noexcept = default;
  StatusLine& operator=(const StatusLine&) = default;
  StatusLine& operator=(StatusLine&&) noexcept = default;
  ~StatusLine() = default;

  // New text: a new stamp, once the text is in place.
  template <class T>
    requires(!std::is_same_v<std::remove_cvref_t<T>, StatusLine> && std::is_assignable_v<std::string&, T &&>)
  StatusLine& operator=(T&& text) noexcept(std::is_nothrow_assignable_v<std::string&, T&&>) {
    std::string::operator=(std::forward<T>(text));
    stamp_ = next_stamp();
    return *this;
  }

  // Which setting of the line it shows.
  std::uint64_t stamp() const noexcept { return stamp_; }

  // Back to a text and its stamp as they were (a failed action's status),
  // moved in: nothing is allocated.
  void restore(std::string&& text, std::uint64_t stamp) noexcept {
    std::string::operator=(std::move(text));
    stamp_ = stamp;
  }

  // Not offered: each would change the text and keep the stamp.
  template <class... A>
  void clear(A&&...) = delete;
  template <class... A>
  void append(A&&...) = delete;
  template <class... A>
  void assign(A&&...) = delete;
  template <class... A>
  void insert(A&&...) = delete;
  template <class... A>
  void erase(A&&...) = delete;
  template <class... A>
  void replace(A&&...) = delete;
  template <class... A>
  void push_back(A&&...) = delete;
  template <class... A>
  void pop_back(A&&...) = delete;
  template <class... A>
  void resize(A&&...) = delete;
  template <class... A>
  void swap(A&&...) = delete;
  template <class A>
  StatusLine& operator+=(A&&) = delete;

 private:
  static std::uint64_t next_stamp() noexcept {
    static std::atomic<std::uint64_t> last{0};
    return last.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  std::uint64_t stamp_;
};

}  // namespace corvane
