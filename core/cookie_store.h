#pragma once

namespace textrel {

// Cookies kept in memory for one run.
class CookieStore {};

}  // namespace textrel
