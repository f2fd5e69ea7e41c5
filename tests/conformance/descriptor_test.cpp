// The descriptor and the server table, read as the host reads them.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "host/testhost/entry_call.h"
#include "support/module_fixture.h"

namespace drovel::test {
namespace {

TEST(Descriptor, HoldsTheSyncWordVersionAndMachine) {
    const ModuleDescriptor& descriptor = module().descriptor();
    EXPECT_EQ(descriptor.syncWord, 0x04121994u);
    EXPECT_EQ(descriptor.version, 2u);
    EXPECT_EQ(descriptor.machine, 0x300u);
    // These three stop the test when null, since a null entry would make any further reading of
    // the descriptor pointless.
    ASSERT_NE(descriptor.startup, nullptr);
    ASSERT_NE(descriptor.shutdown, nullptr);
    ASSERT_NE(descriptor.servers, nullptr);
}

TEST(Descriptor, StartupReturnsFourEveryTimeAndShutdownChangesNothing) {
    const ModuleDescriptor& descriptor = module().descriptor();
    for (int i = 0; i < 3; ++i) {
        // The result is a small number carried in a pointer, not an address. It is compared as an
        // integer and must not be dereferenced.
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(descriptor.startup()), 4u);
    }
    descriptor.shutdown();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(descriptor.startup()), 4u);

    // The module still works after a shutdown call: it kept no state.
    host::Host host;
    host::MotionHandler handler(module(), host, 2);
    EXPECT_EQ(handler.activationResult(), 0);
}

TEST(Descriptor, ServerTableHoldsTwoDrovelServersThenTheEnd) {
    const ServerRecord* servers = module().descriptor().servers;
    EXPECT_STREQ(servers[0].className, "ItemMotionHandler");
    EXPECT_STREQ(servers[0].serverName, "Drovel");
    EXPECT_NE(servers[0].activate, nullptr);
    EXPECT_STREQ(servers[1].className, "ItemMotionInterface");
    EXPECT_STREQ(servers[1].serverName, "Drovel");
    EXPECT_NE(servers[1].activate, nullptr);
    // Each class has an activation of its own, because each fills a different kind of table. One
    // shared function would have no way to tell which was asked for.
    EXPECT_NE(servers[0].activate, servers[1].activate);
    // The descriptor carries no count of servers, so this record of three nulls is what ends a
    // walk through the table. A new server has to go in before it.
    EXPECT_EQ(servers[2].className, nullptr);
    EXPECT_EQ(servers[2].serverName, nullptr);
    EXPECT_EQ(servers[2].activate, nullptr);
}

TEST(Descriptor, ServersAreFoundByClassAndName) {
    EXPECT_EQ(module().findServer("ItemMotionHandler", "Drovel"),
              module().descriptor().servers[0].activate);
    EXPECT_EQ(module().findServer("ItemMotionInterface", "Drovel"),
              module().descriptor().servers[1].activate);
    // Class and name must both match, and case counts: here the class is right and only the first
    // letter of the name differs. The next line has the right name under a class the module does
    // not offer.
    EXPECT_EQ(module().findServer("ItemMotionHandler", "drovel"), nullptr);
    EXPECT_EQ(module().findServer("ImageFilterHandler", "Drovel"), nullptr);
}

TEST(EntryStack, IsOffsetAsAskedForEveryEntry) {
    // Runs at another stack alignment mean something only if the offset asked for is really what
    // an entry sees, so it is measured and compared.
    EXPECT_EQ(host::observedEntryStackOffset(), host::entryStackOffset());
}

TEST(ModuleLibrary, RefusesAFileThatIsNotAModule) {
    std::string error;
    // A failed open is reported by a null result and a text in error; the suffix makes a path at
    // which no module is expected.
    EXPECT_EQ(host::ModuleLibrary::open(modulePath() + ".missing", error), nullptr);
    EXPECT_NE(error.find("cannot load"), std::string::npos) << error;
}

} // namespace
} // namespace drovel::test
