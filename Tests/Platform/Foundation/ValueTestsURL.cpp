// NSURL, NSURLComponents and NSURLQueryItem: parsing, RFC 3986 reference resolution, path helpers
// and query items.
#include <Foundation/Foundation.h>

#include <gtest/gtest.h>

namespace {
std::string resolve(const char* reference, const char* base = "http://a/b/c/d;p?q") {
    auto url = NSURL::URLWithStringRelativeToURL(NSString::from(reference), NSURL::URLWithString(NSString::from(base)));
    return url ? url->absoluteString()->str() : "(nil)";
}
} // namespace

TEST(NSURLTest, ParsesComponents) {
    auto url = NSURL::URLWithString("https://user:pa%20ss@Example.com:8443/a/b%20c/file.tar.gz?x=1&y=2#frag"_ns);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->scheme()->str(), "https");
    EXPECT_EQ(url->user()->str(), "user");
    EXPECT_EQ(url->password()->str(), "pa ss");
    EXPECT_EQ(url->host()->str(), "Example.com");
    EXPECT_EQ(url->port()->integerValue(), 8443);
    EXPECT_EQ(url->path()->str(), "/a/b c/file.tar.gz");
    EXPECT_EQ(url->query()->str(), "x=1&y=2");
    EXPECT_EQ(url->fragment()->str(), "frag");
    EXPECT_EQ(url->lastPathComponent()->str(), "file.tar.gz");
    EXPECT_EQ(url->pathExtension()->str(), "gz");
    EXPECT_EQ(url->absoluteString()->str(), "https://user:pa%20ss@Example.com:8443/a/b%20c/file.tar.gz?x=1&y=2#frag");
    std::vector<std::string> components;
    auto pathComponents = url->pathComponents();
    for (const auto& c : *pathComponents) {
        components.push_back(NSDescription(c)->str());
    }
    EXPECT_EQ(components, (std::vector<std::string>{"/", "a", "b c", "file.tar.gz"}));
    EXPECT_FALSE(url->isFileURL());
    EXPECT_FALSE(url->baseURL());
}

TEST(NSURLTest, AbsentAndEmptyComponents) {
    auto url = NSURL::URLWithString("http://host"_ns);
    EXPECT_FALSE(url->port());
    EXPECT_FALSE(url->query());
    EXPECT_FALSE(url->fragment());
    EXPECT_FALSE(url->user());
    EXPECT_EQ(url->path()->str(), "");
    auto empty = NSURL::URLWithString("http://host/dir/?#"_ns);
    EXPECT_EQ(empty->query()->str(), "");
    EXPECT_EQ(empty->fragment()->str(), "");
    EXPECT_EQ(empty->path()->str(), "/dir"); // trailing slash dropped
    EXPECT_TRUE(empty->hasDirectoryPath());
    EXPECT_EQ(NSURL::URLWithString("http://[::1]:80/"_ns)->host()->str(), "::1");
    EXPECT_EQ(NSURL::URLWithString("mailto:someone@example.com"_ns)->path()->str(), "someone@example.com");
    EXPECT_FALSE(NSURL::URLWithString("mailto:someone@example.com"_ns)->host());
}

TEST(NSURLTest, RejectsInvalidText) {
    for (const char* bad : {"", "http://exa mple.com", "http://host/a b", "http://host/%zz", "http://host/%4",
                            "http://host:80a/", "1http://host", "http://h/\u00e9", "http://host/#a#b", "a[b]",
                            "http://host/<x>", "http://[::1/", "http://a@b@c/"}) {
        EXPECT_FALSE(NSURL::URLWithString(NSString::from(bad))) << bad;
    }
    EXPECT_FALSE(NSURL::URLWithString(nullptr));
    EXPECT_TRUE(NSURL::URLWithString("relative/path?q"_ns));
    EXPECT_TRUE(NSURL::URLWithString("http://host/a%20b"_ns));
}

TEST(NSURLTest, ResolvesTheNormalExamplesOfRFC3986) {
    EXPECT_EQ(resolve("g:h"), "g:h");
    EXPECT_EQ(resolve("g"), "http://a/b/c/g");
    EXPECT_EQ(resolve("./g"), "http://a/b/c/g");
    EXPECT_EQ(resolve("g/"), "http://a/b/c/g/");
    EXPECT_EQ(resolve("/g"), "http://a/g");
    EXPECT_EQ(resolve("//g"), "http://g");
    EXPECT_EQ(resolve("?y"), "http://a/b/c/d;p?y");
    EXPECT_EQ(resolve("g?y"), "http://a/b/c/g?y");
    EXPECT_EQ(resolve("#s"), "http://a/b/c/d;p?q#s");
    EXPECT_EQ(resolve("g#s"), "http://a/b/c/g#s");
    EXPECT_EQ(resolve("g?y#s"), "http://a/b/c/g?y#s");
    EXPECT_EQ(resolve(";x"), "http://a/b/c/;x");
    EXPECT_EQ(resolve("g;x"), "http://a/b/c/g;x");
    EXPECT_EQ(resolve("g;x?y#s"), "http://a/b/c/g;x?y#s");
    EXPECT_EQ(resolve(""), "http://a/b/c/d;p?q");
    EXPECT_EQ(resolve("."), "http://a/b/c/");
    EXPECT_EQ(resolve("./"), "http://a/b/c/");
    EXPECT_EQ(resolve(".."), "http://a/b/");
    EXPECT_EQ(resolve("../"), "http://a/b/");
    EXPECT_EQ(resolve("../g"), "http://a/b/g");
    EXPECT_EQ(resolve("../.."), "http://a/");
    EXPECT_EQ(resolve("../../"), "http://a/");
    EXPECT_EQ(resolve("../../g"), "http://a/g");
}

TEST(NSURLTest, ResolvesTheAbnormalExamplesOfRFC3986) {
    EXPECT_EQ(resolve("../../../g"), "http://a/g");
    EXPECT_EQ(resolve("../../../../g"), "http://a/g");
    EXPECT_EQ(resolve("/./g"), "http://a/g");
    EXPECT_EQ(resolve("/../g"), "http://a/g");
    EXPECT_EQ(resolve("g."), "http://a/b/c/g.");
    EXPECT_EQ(resolve(".g"), "http://a/b/c/.g");
    EXPECT_EQ(resolve("g.."), "http://a/b/c/g..");
    EXPECT_EQ(resolve("..g"), "http://a/b/c/..g");
    EXPECT_EQ(resolve("./../g"), "http://a/b/g");
    EXPECT_EQ(resolve("./g/."), "http://a/b/c/g/");
    EXPECT_EQ(resolve("g/./h"), "http://a/b/c/g/h");
    EXPECT_EQ(resolve("g/../h"), "http://a/b/c/h");
    EXPECT_EQ(resolve("g;x=1/./y"), "http://a/b/c/g;x=1/y");
    EXPECT_EQ(resolve("g;x=1/../y"), "http://a/b/c/y");
    EXPECT_EQ(resolve("g?y/./x"), "http://a/b/c/g?y/./x");
    EXPECT_EQ(resolve("g?y/../x"), "http://a/b/c/g?y/../x");
    EXPECT_EQ(resolve("g#s/./x"), "http://a/b/c/g#s/./x");
    EXPECT_EQ(resolve("g#s/../x"), "http://a/b/c/g#s/../x");
    EXPECT_EQ(resolve("http:g"), "http:g"); // strict parsers keep the scheme
}

TEST(NSURLTest, RelativeURLsKeepTheirBase) {
    auto base = NSURL::URLWithString("http://example.com/api/v1/"_ns);
    auto url = NSURL::URLWithStringRelativeToURL("users?id=3"_ns, base);
    ASSERT_TRUE(url);
    EXPECT_EQ(url->relativeString()->str(), "users?id=3");
    EXPECT_EQ(url->relativePath()->str(), "users");
    EXPECT_EQ(url->absoluteString()->str(), "http://example.com/api/v1/users?id=3");
    EXPECT_EQ(url->path()->str(), "/api/v1/users");
    EXPECT_EQ(url->host()->str(), "example.com");
    EXPECT_TRUE(url->baseURL()->isEqual(base));
    EXPECT_EQ(url->description()->str(), "users?id=3 -- http://example.com/api/v1/");
    EXPECT_FALSE(url->absoluteURL()->baseURL());
    EXPECT_FALSE(NSURL::URLWithStringRelativeToURL("http://other/x"_ns, base)->baseURL());
    EXPECT_EQ(resolve("x", "http://host"), "http://host/x"); // a base with an empty path
}

TEST(NSURLTest, EqualityAndHashing) {
    auto a = NSURL::URLWithString("http://h/p?q"_ns);
    auto b = NSURL::URLWithString("http://h/p?q"_ns);
    EXPECT_TRUE(a->isEqual(b));
    EXPECT_EQ(a->hash(), b->hash());
    EXPECT_FALSE(a->isEqual(NSURL::URLWithString("http://h/p?r"_ns)));
    // Same absolute URL, written differently: not equal, as on the platform.
    auto relative = NSURL::URLWithStringRelativeToURL("p?q"_ns, NSURL::URLWithString("http://h/"_ns));
    EXPECT_FALSE(a->isEqual(relative));
    EXPECT_TRUE(a->isEqual(relative->absoluteURL()));
    auto set = NSMutableSet::set();
    set->addObject(a);
    set->addObject(b);
    EXPECT_EQ(set->count(), 1u);
}

TEST(NSURLTest, FileURLs) {
    auto url = NSURL::fileURLWithPath("/tmp/some dir/file.txt"_ns);
    EXPECT_TRUE(url->isFileURL());
    EXPECT_EQ(url->absoluteString()->str(), "file:///tmp/some%20dir/file.txt");
    EXPECT_EQ(url->path()->str(), "/tmp/some dir/file.txt");
    EXPECT_EQ(url->lastPathComponent()->str(), "file.txt");
    EXPECT_EQ(NSURL::fileURLWithPath("/"_ns)->absoluteString()->str(), "file:///");
    EXPECT_EQ(NSURL::fileURLWithPathIsDirectory("/var/x"_ns, true)->absoluteString()->str(), "file:///var/x/");
    EXPECT_TRUE(NSURL::fileURLWithPath("relative.txt"_ns)->path()->hasPrefix("/"_ns));
    EXPECT_THROW(NSURL::fileURLWithPath(""_ns), NSException);
}

TEST(NSURLTest, PathManipulation) {
    auto url = NSURL::URLWithString("http://h/a/b?q=1#f"_ns);
    EXPECT_EQ(url->URLByAppendingPathComponent("c d"_ns)->absoluteString()->str(), "http://h/a/b/c%20d?q=1#f");
    EXPECT_EQ(NSURL::URLWithString("http://h/a/"_ns)->URLByAppendingPathComponent("c"_ns)->absoluteString()->str(),
              "http://h/a/c");
    EXPECT_EQ(NSURL::URLWithString("http://h"_ns)->URLByAppendingPathComponent("c"_ns)->absoluteString()->str(),
              "http://h/c");
    EXPECT_EQ(url->URLByDeletingLastPathComponent()->absoluteString()->str(), "http://h/a/?q=1#f");
    EXPECT_EQ(url->URLByAppendingPathExtension("json"_ns)->path()->str(), "/a/b.json");
    EXPECT_EQ(NSURL::URLWithString("http://h/x.tar.gz"_ns)->URLByDeletingPathExtension()->path()->str(), "/x.tar");
    EXPECT_EQ(NSURL::URLWithString("http://h/a/./b/../c"_ns)->standardizedURL()->absoluteString()->str(),
              "http://h/a/c");
}

TEST(NSURLComponentsTest, QueryItems) {
    auto c = NSURLComponents::componentsWithString("https://h/p?a=1&b=x%20y&flag&c=&a=2"_ns);
    ASSERT_TRUE(c);
    auto items = c->queryItems();
    ASSERT_EQ(items->count(), 5u);
    auto item = [&](NSUInteger i) { return cast<NSURLQueryItem>(items->objectAtIndex(i)); };
    EXPECT_EQ(item(1)->name()->str(), "b");
    EXPECT_EQ(item(1)->value()->str(), "x y");
    EXPECT_FALSE(item(2)->value());
    EXPECT_EQ(item(3)->value()->str(), "");
    EXPECT_TRUE(item(0)->isEqual(NSURLQueryItem::queryItemWithNameValue("a"_ns, "1"_ns)));

    c->setQueryItems(NSArray::arrayWithObjects({NSURLQueryItem::queryItemWithNameValue("q"_ns, "a&b=c d"_ns),
                                                NSURLQueryItem::queryItemWithNameValue("k=v"_ns, "\u00e9"_ns),
                                                NSURLQueryItem::queryItemWithNameValue("plus"_ns, "1+1"_ns),
                                                NSURLQueryItem::queryItemWithNameValue("bare"_ns, nullptr)}));
    EXPECT_EQ(c->percentEncodedQuery()->str(), "q=a%26b=c%20d&k%3Dv=%C3%A9&plus=1+1&bare");
    EXPECT_EQ(c->URL()->absoluteString()->str(), "https://h/p?q=a%26b=c%20d&k%3Dv=%C3%A9&plus=1+1&bare");
    // Reading them back gives the same items.
    auto back = c->queryItems();
    EXPECT_EQ(cast<NSURLQueryItem>(back->objectAtIndex(0))->value()->str(), "a&b=c d");
    EXPECT_EQ(cast<NSURLQueryItem>(back->objectAtIndex(1))->name()->str(), "k=v");
    c->setQueryItems(nullptr);
    EXPECT_FALSE(c->query());
    EXPECT_EQ(c->string()->str(), "https://h/p");
}

TEST(NSURLComponentsTest, BuildsURLsFromParts) {
    auto c = NSURLComponents::components();
    c->setScheme("http"_ns);
    c->setHost("example.com"_ns);
    c->setPort(box(8080));
    c->setPath("/a b/c"_ns);
    c->setQuery("x=1 2"_ns);
    c->setFragment("top"_ns);
    EXPECT_EQ(c->string()->str(), "http://example.com:8080/a%20b/c?x=1%202#top");
    EXPECT_EQ(c->path()->str(), "/a b/c");
    EXPECT_EQ(c->percentEncodedPath()->str(), "/a%20b/c");
    c->setPercentEncodedQuery("y=%41"_ns);
    EXPECT_EQ(c->query()->str(), "y=A");
    EXPECT_THROW(c->setPercentEncodedQuery("bad query"_ns), NSException);
    EXPECT_THROW(c->setScheme("1x"_ns), NSException);
    c->setPath("relative"_ns); // a path after a host must start with "/"
    EXPECT_FALSE(c->URL());
    auto fromURL = NSURLComponents::componentsWithURLResolvingAgainstBaseURL(
        NSURL::URLWithStringRelativeToURL("b?q"_ns, NSURL::URLWithString("http://h/a/"_ns)), true);
    EXPECT_EQ(fromURL->string()->str(), "http://h/a/b?q");
    EXPECT_FALSE(NSURLComponents::componentsWithString("http://bad host"_ns));
}
