// The module's heap calls, counted in the process's allocator while each
// operation runs through the descriptor: create makes the record's one
// allocation and destroy its one release; nothing else the host calls
// allocates or releases anything.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "bench/allocation_count.h"
#include "bench/cases.h"
#include "follower/lag_instance.h"

namespace drovel::bench {
namespace {

// main fills this before the tests run, because SetUpTestSuite opens the module from it.
std::string modulePath;

class ModuleHeapTest : public ::testing::Test {
protected:
    // Runs once for each suite built on the fixture, before the first of its tests.
    static void SetUpTestSuite() {
        std::string error;
        module_ = LoadedModule::open(modulePath, error).release();
        if (module_ == nullptr) {
            std::fprintf(stderr, "cannot open the module: %s\n", error.c_str());
            // Ends the process instead of failing a test, since the fixture's constructor
            // dereferences module_.
            std::exit(2);
        }
    }

    // Cases needs some floors to refer to, but the tests ask for the module's side only, so the
    // program's own will do.
    ModuleHeapTest() : cases(module_->entries(), floorEntries()) {}

    const HandlerEntries& entries() const { return module_->entries(); }
    ServerActivation activation() const { return module_->handlerActivation(); }

    static LoadedModule* module_; // kept for the whole process, as a host keeps its plug-ins
    // Each test gets a fresh fixture and so fresh cases; their instances are destroyed after the
    // test body, outside any count.
    Cases cases;
};

LoadedModule* ModuleHeapTest::module_ = nullptr;

using Create = ModuleHeapTest;

TEST_F(Create, MakesOneAllocationInEitherVersionAndDestroyReleasesIt) {
    for (int version : {1, 2}) {
        SCOPED_TRACE("interface version " + std::to_string(version));
        // Room for seven entries; a version-1 module fills six of them.
        MotionHandlerTable table{};
        ASSERT_EQ(activation()(version, lookup(), &table, nullptr), 0);
        MotionHandlerTableV1 tableV1{};
        // Copying the leading bytes gives a view with the version-1 signatures, which relies on
        // the older table being a prefix of the newer one.
        std::memcpy(&tableV1, &table, sizeof tableV1);
        void* instance = nullptr;
        const HeapCalls created = countHeapCalls([&] {
            // The create of version 1 takes one argument and that of version 2 takes two, so each
            // has to be called through its own pointer type.
            instance = version == 1 ? tableV1.create(nullptr) : table.create(nullptr, nullptr);
        });
        // A fatal check, as the destroy count below would mean nothing without an instance.
        ASSERT_NE(instance, nullptr);
        EXPECT_EQ(created.allocations, 1u);
        EXPECT_EQ(created.releases, 0u);

        // Read from the wider table in both rounds, so destroy must sit at the same offset in
        // either layout.
        const DestroyEntry destroy = table.destroy;
        const HeapCalls destroyed = countHeapCalls([&] { destroy(instance); });
        EXPECT_EQ(destroyed.allocations, 0u);
        EXPECT_EQ(destroyed.releases, 1u);

        // Destroying null must be harmless. A free of null inside it would not show, because only
        // non-null pointers count as releases.
        const HeapCalls none = countHeapCalls([&] { destroy(nullptr); });
        EXPECT_EQ(none.allocations, 0u);
        EXPECT_EQ(none.releases, 0u);
    }
}

// One operation: it prepares outside the count, makes the counted call, and
// checks outside the count that the call did its work, so that an operation
// that did nothing cannot pass for one that allocates nothing.
struct Operation {
    const char* name;
    HeapCalls (*run)(Cases& cases);
};

// GoogleTest prints a parameter through this operator; without it a failure would show the raw
// bytes of the struct.
std::ostream& operator<<(std::ostream& out, const Operation& operation) {
    return out << operation.name;
}

// expectedSets is the number of setParam calls the evaluation has to make. The host's counter runs
// on through the whole process, so the check takes a difference.
HeapCalls evaluation(const EvaluationCase& c, std::uint64_t expectedSets) {
    const MotionAccess access = motionAccess(2.0);
    const std::uint64_t before = setParamCalls();
    const HeapCalls calls = countHeapCalls([&] {
        // Clearing the flag falls inside the count, but storing a byte makes no heap call.
        if (c.unresolved != nullptr) {
            *c.unresolved = 0;
        }
        c.entry(c.data, &access);
    });
    EXPECT_EQ(setParamCalls() - before, expectedSets);
    return calls;
}

HeapCalls fixedLag(Cases& cases) {
    // Three sets: position, rotation and scaling.
    return evaluation(cases.fixedLag(Side::module), 3);
}

HeapCalls lagControl(Cases& cases) {
    return evaluation(cases.lagControl(Side::module), 3);
}

HeapCalls noReference(Cases& cases) {
    // With no reference the right result is that nothing is set, so zero is the expected work
    // here.
    return evaluation(cases.noReference(Side::module), 0);
}

HeapCalls firstEvaluation(Cases& cases) {
    const EvaluationCase c = cases.firstEvaluation(Side::module, 1000);
    const HeapCalls calls = evaluation(c, 3);
    const auto& instance = *static_cast<const LagInstance*>(c.data);
    // The flag was cleared just before the counted call, so these values show that this call did
    // the scans: the last of 1000 objects was found, and the absent name gave 0.
    EXPECT_EQ(instance.referenceId, 1000u);
    EXPECT_EQ(instance.ctrlId, 0u);
    EXPECT_EQ(instance.namesResolved, 1);
    return calls;
}

HeapCalls save(Cases& cases) {
    const SaveCase c = cases.save(Side::module);
    // writeLine appends at count, so the block has to be empty for the saved lines to start at
    // index 0.
    c.block->count = 0;
    const HeapCalls calls = countHeapCalls([&] { c.entry(c.data, &c.stream); });
    EXPECT_EQ(c.block->count, 8u);
    // Bounded by count as well, so a save that stops early is not compared on lines it never
    // wrote.
    for (std::size_t i = 0; i < 8 && i < c.block->count; ++i) {
        EXPECT_STREQ(c.block->line[i], kSettingsBlock[i]) << "line " << i + 1;
    }
    return calls;
}

HeapCalls load(Cases& cases) {
    const LoadCase c = cases.load(Side::module);
    auto& instance = *static_cast<LagInstance*>(c.data);
    // A value unlike the block's 0.25, so that the check below passes only if the load stored the
    // rate.
    instance.lagRate = 9.0f;
    const HeapCalls calls = countHeapCalls([&] { c.entry(c.data, &c.stream); });
    // Reads past the end also advance next, so 8 means exactly eight reads, not just that the
    // block was used up.
    EXPECT_EQ(c.block->next, 8u);
    // 0.25 is exact in binary, so comparing for equality is sound.
    EXPECT_EQ(instance.lagRate, 0.25f);
    EXPECT_STREQ(instance.ctrlName, "Item 000003");
    EXPECT_STREQ(instance.referenceName, "Item 000002");
    return calls;
}

HeapCalls describe(Cases& cases) {
    void* instance = cases.describedInstance();
    // Starts as null, so a describe that gives no text fails the comparison.
    const char* line = nullptr;
    const HeapCalls calls = countHeapCalls([&] { line = cases.module().describe(instance); });
    EXPECT_STREQ(line, "Drovel Points - Lag Rate: 0.250000 sec/m");
    return calls;
}

HeapCalls copy(Cases& cases) {
    // The source is resolved, so the ids it found are part of what must be copied.
    const EvaluationCase source = cases.lagControl(Side::module);
    void* destination = cases.newInstance();
    const HeapCalls calls =
        countHeapCalls([&] { cases.module().copy(source.data, destination, nullptr); });
    // Compares the whole record, padding included, so the copy has to reproduce every byte.
    EXPECT_EQ(std::memcmp(source.data, destination, sizeof(LagInstance)), 0);
    return calls;
}

class NoHeapCall : public ModuleHeapTest, public ::testing::WithParamInterface<Operation> {};

TEST_P(NoHeapCall, WhileTheModuleWorks) {
    const HeapCalls calls = GetParam().run(cases);
    EXPECT_EQ(calls.allocations, 0u);
    EXPECT_EQ(calls.releases, 0u);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Operations, NoHeapCall,
                         ::testing::Values(Operation{"EvaluateWithAFixedLag", fixedLag},
                                           Operation{"EvaluateWithALagControl", lagControl},
                                           Operation{"EvaluateWithNoReference", noReference},
                                           Operation{"FirstEvaluationOf1000Objects",
                                                     firstEvaluation},
                                           Operation{"Save", save}, Operation{"Load", load},
                                           Operation{"Describe", describe},
                                           Operation{"Copy", copy}),
                         [](const auto& p) { return std::string(p.param.name); });

} // namespace
} // namespace drovel::bench

int main(int argc, char** argv) {
    drovel::bench::modulePath = drovel::bench::modulePathFromArguments(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The module path has to be stored by now, as the suites open the module from within this
    // call.
    return RUN_ALL_TESTS();
}
