// The elements of an SVG document read back, for the tests of the occupancy picture.
#pragma once

#include <map>
#include <regex>
#include <string>
#include <vector>

namespace frg {

// The attributes of each element named `tag` whose class is `cls`, in document order.
inline std::vector<std::map<std::string, std::string>> elements(const std::string& svg,
                                                                const std::string& tag,
                                                                const std::string& cls) {
    std::vector<std::map<std::string, std::string>> found;
    const std::regex element("<" + tag + R"(((?:\s+[a-z-]+="[^"]*")*)\s*/?>)");
    const std::regex attribute(R"re(([a-z-]+)="([^"]*)")re");
    for (auto e = std::sregex_iterator(svg.begin(), svg.end(), element);
         e != std::sregex_iterator(); ++e) {
        std::map<std::string, std::string> attributes;
        const std::string list = (*e)[1];
        for (auto a = std::sregex_iterator(list.begin(), list.end(), attribute);
             a != std::sregex_iterator(); ++a) {
            attributes[(*a)[1]] = (*a)[2];
        }
        if (attributes["class"] == cls) {
            found.push_back(attributes);
        }
    }
    return found;
}

inline double number(const std::map<std::string, std::string>& attributes,
                     const std::string& name) {
    return std::stod(attributes.at(name));
}

}  // namespace frg
