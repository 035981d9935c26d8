// Runs one member function of an object, with copies of its arguments, on a
// new thread. The caller fills a record (object and member function), starts
// it with the arguments, and usually drops the record at once, so the thread
// runs detached: it owns a heap copy of the call and frees it when done.
// The object must outlive the thread; its owner arranges that (for example
// by waiting for a final state the member function stores last).
#pragma once
#include <exception>
#include <new>
#include <system_error>
#include <thread>
#include <tuple>
#include <type_traits>
#include <utility>

// For tests: the next `count` starts fail as if no thread could be had.
void FailMemberThreadStartsForTesting(int count);
// True (and one pending failure consumed) when this start must fail.
bool TakeMemberThreadStartFailure();

template <typename T, typename R, typename... Args>
class MemberThread {
 public:
  using Method = R (T::*)(Args...);

  MemberThread(T* object, Method method) : m_call{object, method, {}} {}
  // Closes the handle: a running thread goes on, detached.
  ~MemberThread() { CloseHandle(); }
  MemberThread(const MemberThread&) = delete;
  MemberThread& operator=(const MemberThread&) = delete;

  // Stores copies of the arguments and starts a thread that calls the member
  // function with them. 0 when the thread started, 1 when it could not be
  // started (nothing is then called).
  int Start(Args... args) {
    CloseHandle();
    m_call.arguments = std::tuple<std::decay_t<Args>...>(args...);
    if (TakeMemberThreadStartFailure()) {
      return 1;
    }
    Call* copy = nullptr;
    try {
      copy = new Call(m_call);
      m_handle = std::thread(&MemberThread::ThreadEntry, copy);
    } catch (const std::bad_alloc&) {
      delete copy;
      return 1;
    } catch (const std::system_error&) {
      delete copy;
      return 1;
    }
    return 0;
  }

  // Lets the thread run on its own; it is never joined.
  void CloseHandle() {
    if (m_handle.joinable()) {
      m_handle.detach();
    }
  }
  bool HasHandle() const { return m_handle.joinable(); }

 private:
  struct Call {
    T* object;
    Method method;
    std::tuple<std::decay_t<Args>...> arguments;
  };

  // The new thread: the stored arguments are passed as the member function
  // takes them (by-value parameters get copies), then the call is freed.
  static void ThreadEntry(Call* call) {
    std::apply([call](auto&... arguments) { (call->object->*call->method)(arguments...); },
               call->arguments);
    delete call;
  }

  Call m_call;
  std::thread m_handle;
};

// MemberThread record(this, &Class::Body) deduces the signature.
template <typename T, typename R, typename... Args>
MemberThread(T*, R (T::*)(Args...)) -> MemberThread<T, R, Args...>;
