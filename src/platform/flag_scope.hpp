// Sets a flag for the length of a scope, and puts back what it was: the backends mark what they
// are doing (syncing the focus, applying a container's size) against their own re-entrance.
#pragma once

namespace velmonth {

class FlagScope {
  public:
    explicit FlagScope(bool& flag) : flag_(flag), old_(flag) { flag_ = true; }
    ~FlagScope() { flag_ = old_; }
    FlagScope(const FlagScope&) = delete;
    FlagScope& operator=(const FlagScope&) = delete;

  private:
    bool& flag_;
    bool old_;
};

}  // namespace velmonth
