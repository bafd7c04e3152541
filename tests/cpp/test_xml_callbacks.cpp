// Allocation failures inside the XML reader's callbacks, which the parser calls from its C
// frames. An exception that unwound through those frames would skip the parser's own clean-up
// and leak what it holds; contained, the parser returns normally and frees all of it, and the
// failure still comes out of the read.

#include "classes/class_defs.hpp"
#include "classes/xml_reader.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <libxml/xmlerror.h>
#include <libxml/xmlmemory.h>
#include <new>
#include <string>

namespace {

// The n-th allocation through operator new after arming throws.
std::atomic<long> countdown{0};
std::atomic<bool> injected{false};

void arm(long n) {
    injected = false;
    countdown = n;
}

// Whether the failure was raised.
bool disarm() {
    countdown = 0;
    return injected;
}

// Blocks the XML library holds.
std::atomic<long> live_xml_blocks{0};

// Not counting the copy of the last error, which the library keeps for the thread.
long held_xml_blocks() {
    xmlResetLastError();
    return live_xml_blocks;
}

void* xml_malloc(std::size_t size) {
    void* p = std::malloc(size);
    if (p != nullptr) ++live_xml_blocks;
    return p;
}
void* xml_realloc(void* old, std::size_t size) {
    void* p = std::realloc(old, size);
    if (p != nullptr && old == nullptr) ++live_xml_blocks;
    return p;
}
void xml_free(void* p) {
    if (p != nullptr) --live_xml_blocks;
    std::free(p);
}
char* xml_strdup(const char* text) {
    const std::size_t size = std::strlen(text) + 1;
    auto* copy = static_cast<char*>(xml_malloc(size));
    if (copy != nullptr) std::memcpy(copy, text, size);
    return copy;
}

// Before anything in the library allocates, so that every block is counted.
const bool counted = xmlMemSetup(xml_free, xml_malloc, xml_realloc, xml_strdup) == 0;

// Entities in content and in values, an option list, and tags inside an entity: every callback
// runs, at more than one depth of parser.
constexpr const char* document = R"(<?xml version="1.0"?>
<!DOCTYPE D [<!ENTITY name "Be">
<!ENTITY cls "<Class Name='&name;ta'><Property Name='p' Type='int'/></Class>">]>
<D>&cls;&cls;<Class Name="&name;" Base="x &amp; y"><Property Name="e" Type="enum E"/>
<Enum Name="E"><Option Name="A" Value="1"/><Option Name="B" Value="A"/></Enum></Class></D>
)";

} // namespace

void* operator new(std::size_t size) {
    if (countdown.load() > 0 && countdown.fetch_sub(1) == 1) {
        injected = true;
        throw std::bad_alloc();
    }
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return ::operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}

TEST(XmlReaderCallbacks, AllocationFailuresNeitherLeakNorVanish) {
    ASSERT_TRUE(counted);
    const std::string path = ::testing::TempDir() + "qz_xml_callbacks.xml";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs(document, f);
        std::fclose(f);
    }
    // The library's lasting state is made on first use.
    auto whole = qz::read_xml_defs(path, qz::Mode::Orvane);
    ASSERT_TRUE(whole.ok());
    ASSERT_EQ((*whole)->classes().size(), 2u);

    long n = 1;
    for (;; ++n) {
        const long before = held_xml_blocks();
        arm(n);
        bool threw = false;
        try {
            static_cast<void>(qz::read_xml_defs(path, qz::Mode::Orvane));
        } catch (const std::bad_alloc&) {
            threw = true;
        }
        const bool failed = disarm();
        EXPECT_EQ(held_xml_blocks(), before) << "allocation " << n;
        if (!failed) break;
        EXPECT_TRUE(threw) << "allocation " << n;
    }
    EXPECT_GT(n, 20);
    std::remove(path.c_str());
}
