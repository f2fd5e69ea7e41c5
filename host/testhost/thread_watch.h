// The module has no thread of its own: a host calls it on its one thread,
// and a thread the module starts runs on after the entry has returned, where
// nothing the host does can stop it from crashing the host later. So, while
// a run watches, the test host counts its process's threads around every
// entry it makes, and a thread more after it than before is the module's.
// (The host itself starts no thread between its entries.)
#pragma once

#include <string>
#include <vector>

namespace drovel::testhost::threads {

// The threads of this process now; 0 where the platform cannot tell. (On
// Windows a server call for each under Wine: the watch counts so only as it
// begins and as its findings are taken.)
int count();

// Whether entries are watched. Off (as the simulator runs), an entry costs
// nothing more; validate watches each check.
void watch(bool on);
bool watching();

// What callEntry makes of an entry while watching: the count after it, and
// the entry's name noted when it rose.
class EntryWatch {
public:
    explicit EntryWatch(const char* entry) : entry_(entry) {}
    ~EntryWatch();
    EntryWatch(const EntryWatch&) = delete;
    EntryWatch& operator=(const EntryWatch&) = delete;

private:
    const char* entry_;
};

// Many entries of one kind counted as one span, where counting at each
// would cost more than the entries (a long run of creates): inside it
// entries are not counted one by one, and a thread more at its end than at
// its start is noted under what it names ("create").
class Span {
public:
    explicit Span(const char* entries);
    ~Span();
    Span(const Span&) = delete;
    Span& operator=(const Span&) = delete;

private:
    const char* entries_;
    bool was_;
};

// The entries after which the process had more threads than before, since
// the last call: "create (1 thread more after it than before)". While
// watching, a thread more than as the watch began that no entry told is
// named too, as "one of its entries".
std::vector<std::string> takeStarted();

} // namespace drovel::testhost::threads
