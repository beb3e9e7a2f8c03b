#include "ensemble/plan/hash.h"

#include <openssl/evp.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "ensemble/error.h"

namespace ensemble {

namespace {

struct digest {
  std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx{EVP_MD_CTX_new(), &EVP_MD_CTX_free};
  digest() {
    if (!ctx || EVP_DigestInit_ex(ctx.get(), EVP_sha256(), nullptr) != 1) throw error("SHA-256: cannot initialise");
  }
  void add(const void* p, std::size_t n) { EVP_DigestUpdate(ctx.get(), p, n); }
  std::string hex() {
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int n = 0;
    EVP_DigestFinal_ex(ctx.get(), md, &n);
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (unsigned k = 0; k < n; ++k) {
      s += digits[md[k] >> 4];
      s += digits[md[k] & 15];
    }
    return s;
  }
};

}  // namespace

std::string sha256_text(const std::string& data) {
  digest d;
  d.add(data.data(), data.size());
  return d.hex();
}

std::string sha256_file(const std::filesystem::path& file) {
  std::unique_ptr<std::FILE, decltype(&std::fclose)> f(std::fopen(file.c_str(), "rb"), &std::fclose);
  if (!f) throw error(file.string() + ": cannot open for reading: " + std::strerror(errno));
  digest d;
  std::vector<char> buf(1 << 16);
  std::size_t n;
  while ((n = std::fread(buf.data(), 1, buf.size(), f.get())) > 0) d.add(buf.data(), n);
  if (std::ferror(f.get())) throw error(file.string() + ": read error");
  return d.hex();
}

}  // namespace ensemble
