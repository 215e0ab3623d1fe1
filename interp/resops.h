// Resource operators: the native side of the Level 2 resource machinery, its instance cache and its parameters.
#pragma once
#include <cstdint>

#include "interp/base/objects.h"
#include "interp/initreason.h"

// The instance cache "Resource" and its record pool.
constexpr int32_t kResourceCacheLimit = 100;
constexpr int32_t kResourceCacheBuckets = 31;
constexpr int32_t kResourceRecordsPerBlock = 10;

// The standard operators. findresource, defineresource and undefineresource
// keep found instances in the cache; all of them run the resource
// procedures that the VM keeps in internaldict.
void FindResourceOperator();
void DefineResourceOperator();
void UndefineResourceOperator();
void ResourceStatusOperator();
void ResourceForAllOperator();

// Internal operators of the resource procedures. With the category
// implementation dictionary as the current dictionary and the operands
// template, procedure and scratch string, the instance enumerator visits the
// keys of the global instance dictionary that match the template; the full
// enumerator visits the local and global instances and then the names of
// the category's resource files.
void ForAllInstancesOperator();
void ForAllResourcesOperator();
// Push GenericResourceDir (a string, or null while unset) and GenericResourcePathSep.
void GenericResourceDirOperator();
void GenericResourcePathSepOperator();

// The fonts a job finds, followed by the PDF output: findresource of the
// Font and CIDFont categories (answered from the cache or not) and
// selectfont call BeginFontFind before a find that may load a font and
// EndFontFind with the font found; a find that loads nothing ends at once.
// Without hooks both do nothing.
struct FontFindHooks {
  int32_t (*begin)();
  void (*end)(int32_t mark, const PSObject& font);
};
void SetFontFindHooks(const FontFindHooks* hooks);
int32_t BeginFontFind();
void EndFontFind(int32_t mark, const PSObject& font);

// Removes every cached record made at a save level above level and every
// record whose key and category match; a null key or category matches any.
// A level of -1 with two null objects empties the cache.
void PurgeResourceCache(const PSObject& key, const PSObject& category, int32_t level);

// Package init: reason 0 makes the cache and the record pool and registers
// the VM-event callback; 1 installs the operators; 2 registers the system
// parameters GenericResourceDir and GenericResourcePathSep and the
// memory-pressure purge; 3 destroys the cache and unregisters the parameters.
void InitResourcePackage(InitReason reason);
