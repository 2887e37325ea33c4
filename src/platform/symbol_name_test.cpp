/*
 * Feeds FunctionName mangled, suffixed and plain symbols and compares each result with the
 * expected short name.
 */
#include "platform/symbol_name.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(SymbolNameTest, FunctionNameIsQualifiedWithoutParameters) {
  struct Case {
    const char* symbol;
    const char* want;
  };
  // "_Z5applyPFviEi" demangles to "apply(void (*)(int), int)"; matching brackets from the end
  // finds the outer "(", which leaves "apply". An operator() keeps its own brackets because only
  // the last pair is cut. "_Z" cannot be demangled and comes back whole.
  const Case cases[] = {
      {"_ZN6common4json10ReadStringENS0_6TargetE", "common::json::ReadString"},
      {"_ZNK3Foo3barEv", "Foo::bar"},
      {"_ZNR3Foo3bazEv", "Foo::baz"},
      {"_ZNKO3Foo3bazEv", "Foo::baz"},
      {"_ZN12_GLOBAL__N_15HelloEv", "(anonymous namespace)::Hello"},
      {"_ZN3FooC2Ev", "Foo::Foo"},
      {"_ZN3Foo3barEi.constprop.0", "Foo::bar"},
      {"_ZN3Foo3barEv.cold", "Foo::bar"},
      {"_ZZ4mainENKUlvE_clEv", "main::{lambda()#1}::operator()"},
      {"_ZN3FooclEv", "Foo::operator()"},
      {"_ZN3FooltERKS_", "Foo::operator<"},
      {"_Z5applyPFviEi", "apply"},
      {"_ZNSt6vectorIiSaIiEE9push_backERKi", "std::vector<int, std::allocator<int> >::push_back"},
      {"main", "main"},
      {"memcpy@@GLIBC_2.14", "memcpy"},
      {"WinMain@16", "WinMain"},
      {"_Z", "_Z"},
  };
  for (const Case& c : cases) EXPECT_EQ(FunctionName(c.symbol), c.want) << c.symbol;
}

}  // namespace
}  // namespace platform
