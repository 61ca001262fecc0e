#pragma once

#include <concepts>
#include <memory>
#include <type_traits>
#include <utility>

namespace dispatch::detail {

template <typename Signature>
class FunctionRef;

// A non-owning reference to a callable: lets the synchronous entry points hand a caller's block to
// non-template code without allocating. The callable must outlive every call.
template <typename R, typename... Args>
class FunctionRef<R(Args...)> {
public:
    template <typename F>
    requires(!std::same_as<std::remove_cvref_t<F>, FunctionRef> && std::invocable<F &, Args...>)
        FunctionRef(F &&callable)
    noexcept // NOLINT: implicit by design
        : object_(const_cast<void *>(static_cast<const void *>(std::addressof(callable)))),
          call_([](void *object, Args... args) -> R {
              return (*static_cast<std::remove_reference_t<F> *>(object))(std::forward<Args>(args)...);
          }) {}

    R operator()(Args... args) const { return call_(object_, std::forward<Args>(args)...); }

private:
    void *object_;
    R (*call_)(void *, Args...);
};

} // namespace dispatch::detail
