// The thread-local storage of the DLL's code, the C++ runtime's exception state among it. GCC
// for Windows reaches every thread_local variable through __emutls_get_address; libgcc's version
// takes a TLS slot that it never gives back, so each unload of the DLL would lose one slot of the
// process's 1,088 and the host would abort after some thousand reloads. This one, linked in its
// place, gives back its slot and every block when the DLL unloads.
#include "automation/ThreadLocal.hpp"

#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A thread's values: a list of every thread's, so that an unload frees those of threads that
// still run.
struct Block {
    Block* prev;
    Block* next;
    std::uintptr_t count;
    void* values[1];  // `count` of them, by the variables' indexes less one
};

DWORD gSlot = TLS_OUT_OF_INDEXES;
std::uintptr_t gVariables = 0;  // indexes handed out
Block* gBlocks = nullptr;

// A spin lock: it needs no set-up before the DLL's constructors run and is held only briefly.
LONG gLock = 0;
struct Lock {
    Lock() {
        while (InterlockedExchange(&gLock, 1)) Sleep(0);
    }
    ~Lock() { InterlockedExchange(&gLock, 0); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;
};

// A value is allocated with room for the address that malloc gave just before it.
void* AllocValue(std::uintptr_t size, std::uintptr_t align) {
    if (align < sizeof(void*)) align = sizeof(void*);
    char* raw = static_cast<char*>(std::malloc(size + align + sizeof(void*)));
    if (!raw) std::abort();
    auto at = (reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*) + align - 1) & ~(align - 1);
    void* value = reinterpret_cast<void*>(at);
    static_cast<void**>(value)[-1] = raw;
    return value;
}

void FreeBlock(Block* block) {
    for (std::uintptr_t i = 0; i < block->count; ++i)
        if (block->values[i]) std::free(static_cast<void**>(block->values[i])[-1]);
    std::free(block);
}

void Unlink(Block* block) {
    (block->prev ? block->prev->next : gBlocks) = block->next;
    if (block->next) block->next->prev = block->prev;
}

void Link(Block* block) {
    block->prev = nullptr;
    block->next = gBlocks;
    if (gBlocks) gBlocks->prev = block;
    gBlocks = block;
}

}  // namespace

// The interface that GCC's code calls, as libgcc defines it.
extern "C" {

struct __emutls_object {
    std::uintptr_t size;
    std::uintptr_t align;
    union {
        std::uintptr_t offset;  // the variable's index, from 1; 0 until first use
        void* ptr;
    } loc;
    void* templ;  // the initial value, or null for zeros
};

void* __emutls_get_address(__emutls_object* object) {
    std::uintptr_t index = __atomic_load_n(&object->loc.offset, __ATOMIC_ACQUIRE);
    if (index == 0) {
        const Lock lock;
        if (gSlot == TLS_OUT_OF_INDEXES && (gSlot = TlsAlloc()) == TLS_OUT_OF_INDEXES) std::abort();
        index = object->loc.offset;
        if (index == 0) __atomic_store_n(&object->loc.offset, index = ++gVariables, __ATOMIC_RELEASE);
    }
    const DWORD error = GetLastError();  // TlsGetValue clears it; the caller's stays
    auto* block = static_cast<Block*>(TlsGetValue(gSlot));
    if (!block || block->count < index) {
        const std::uintptr_t old = block ? block->count : 0, count = index + 16;
        const Lock lock;
        if (block) Unlink(block);
        auto* grown = static_cast<Block*>(std::realloc(block, sizeof(Block) + (count - 1) * sizeof(void*)));
        if (!grown) std::abort();
        std::memset(grown->values + old, 0, (count - old) * sizeof(void*));
        grown->count = count;
        Link(grown);
        block = grown;
        TlsSetValue(gSlot, block);
    }
    SetLastError(error);
    void*& value = block->values[index - 1];
    if (!value) {
        value = AllocValue(object->size, object->align);
        if (object->templ)
            std::memcpy(value, object->templ, object->size);
        else
            std::memset(value, 0, object->size);
    }
    return value;
}

void __emutls_register_common(__emutls_object* object, std::uintptr_t size, std::uintptr_t align, void* templ) {
    if (object->size < size) {
        object->size = size;
        object->templ = nullptr;
    }
    if (object->align < align) object->align = align;
    if (templ && size == object->size) object->templ = templ;
}

}  // extern "C"

namespace korvan::com {

void EndThreadLocals() {
    if (gSlot == TLS_OUT_OF_INDEXES) return;
    auto* block = static_cast<Block*>(TlsGetValue(gSlot));
    if (!block) return;
    TlsSetValue(gSlot, nullptr);
    {
        const Lock lock;
        Unlink(block);
    }
    FreeBlock(block);
}

void FreeThreadLocals() {
    const Lock lock;
    while (gBlocks) {
        Block* block = gBlocks;
        Unlink(block);
        FreeBlock(block);
    }
    if (gSlot != TLS_OUT_OF_INDEXES) TlsFree(gSlot);
    gSlot = TLS_OUT_OF_INDEXES;
}

}  // namespace korvan::com
