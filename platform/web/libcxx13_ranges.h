// The two range algorithms the platform uses (platform/scancode_set1.cpp) that the
// libc++ of Debian's emscripten 3.1.6 (libc++ 13) does not have yet; the page
// build includes this before that source. Drop it once scancode_set1.cpp uses the
// iterator forms (std::lower_bound, std::adjacent_find), or the toolchain's libc++
// has them (15 and later).
#pragma once

#include <functional>
#include <iterator>
#include <ranges>

#if defined(_LIBCPP_VERSION) && _LIBCPP_VERSION < 15000

namespace std::ranges {

struct AdjacentFindShim {
  template <class Range, class Pred>
  constexpr auto operator()(Range&& range, Pred pred) const {
    auto first = ranges::begin(range);
    const auto last = ranges::end(range);
    if (first == last) return last;
    for (auto next = std::next(first); next != last; first = next, ++next) {
      if (std::invoke(pred, *first, *next)) return first;
    }
    return last;
  }
};
inline constexpr AdjacentFindShim adjacent_find{};  // NOLINT(readability-identifier-naming): the standard's name

struct LowerBoundShim {
  template <class Range, class T, class Comp = ranges::less, class Proj = std::identity>
  constexpr auto operator()(Range&& range, const T& value, Comp comp = {}, Proj proj = {}) const {
    auto first = ranges::begin(range);
    auto count = std::distance(first, ranges::end(range));
    while (count > 0) {
      const auto half = count / 2;
      const auto middle = std::next(first, half);
      if (std::invoke(comp, std::invoke(proj, *middle), value)) {
        first = std::next(middle);
        count -= half + 1;
      } else {
        count = half;
      }
    }
    return first;
  }
};
inline constexpr LowerBoundShim lower_bound{};  // NOLINT(readability-identifier-naming): the standard's name

}  // namespace std::ranges

#endif
