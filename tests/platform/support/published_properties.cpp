// SPDX-License-Identifier: MIT
#include "platform_testing/published_properties.h"

// The recursion reaches the topmost class first, which puts the base's properties in front. The
// pointers refer to the elements of OwnProperties themselves, not to copies.
std::vector<const PropertyInfo*> PublishedProperties(const TClass& cls) {
    std::vector<const PropertyInfo*> all = cls.Parent() ? PublishedProperties(*cls.Parent()) : std::vector<const PropertyInfo*>{};
    for (const PropertyInfo& p : cls.OwnProperties()) all.push_back(&p);
    return all;
}
