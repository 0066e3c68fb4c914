// The value of a column as it travels between the enumerators, the property
// readers and the text conversion: one of a few kinds, or none.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

// A date-time counted in days since 1899-12-30 (fraction: time of day).
struct TVariantDate {
  double Days = 0;
  bool operator==(const TVariantDate&) const = default;
};

class TVariant {
 public:
  // The order must match the alternatives of TValue one for one, because Kind() casts the index of
  // the stored alternative straight to this type: int32_t is alternative 2 and vkInt32 is 2. A
  // kind inserted in only one of the lists shifts the meaning of those after it.
  enum TKind : uint8_t {
    vkEmpty, vkNull, vkInt32, vkInt64, vkUInt64, vkDouble, vkDate, vkString, vkBoolean,
    vkInterface, vkArray
  };

  TVariant() = default;
  static TVariant Null() { return TVariant(TNull{}); }
  static TVariant FromInt32(int32_t pValue) { return TVariant(pValue); }
  static TVariant FromInt64(int64_t pValue) { return TVariant(pValue); }
  static TVariant FromUInt64(uint64_t pValue) { return TVariant(pValue); }
  static TVariant FromDouble(double pValue) { return TVariant(pValue); }
  static TVariant FromDate(double pDays) { return TVariant(TVariantDate{pDays}); }
  static TVariant FromString(std::string pValue) { return TVariant(std::move(pValue)); }
  static TVariant FromBoolean(bool pValue) { return TVariant(pValue); }
  static TVariant FromInterface(std::shared_ptr<void> pValue) { return TVariant(std::move(pValue)); }
  static TVariant FromArray(std::vector<TVariant> pValue) { return TVariant(std::move(pValue)); }

  TKind Kind() const { return static_cast<TKind>(fValue.index()); }
  // Empty and Null both mean that there is no value.
  bool IsEmptyOrNull() const { return Kind() == vkEmpty || Kind() == vkNull; }
  bool IsNumeric() const {
    return Kind() == vkInt32 || Kind() == vkInt64 || Kind() == vkUInt64 || Kind() == vkDouble;
  }

  // These readers do not convert. std::get throws std::bad_variant_access when another kind is
  // stored, so a vkInt32 value cannot be read with AsInt64(). Test Kind() first; IsNumeric() does
  // not tell which reader fits.
  int32_t AsInt32() const { return std::get<int32_t>(fValue); }
  int64_t AsInt64() const { return std::get<int64_t>(fValue); }
  uint64_t AsUInt64() const { return std::get<uint64_t>(fValue); }
  double AsDouble() const { return std::get<double>(fValue); }
  double AsDate() const { return std::get<TVariantDate>(fValue).Days; }
  const std::string& AsString() const { return std::get<std::string>(fValue); }
  bool AsBoolean() const { return std::get<bool>(fValue); }
  const std::shared_ptr<void>& AsInterface() const { return std::get<std::shared_ptr<void>>(fValue); }
  const std::vector<TVariant>& AsArray() const { return std::get<std::vector<TVariant>>(fValue); }

  // The kind takes part in the comparison: FromInt32(1) differs from FromInt64(1), and an empty
  // value differs from Null(). Interfaces are equal when they hold the same pointer, arrays when
  // their elements are equal in order.
  bool operator==(const TVariant&) const = default;

 private:
  struct TNull {
    bool operator==(const TNull&) const = default;
  };
  using TValue = std::variant<std::monostate, TNull, int32_t, int64_t, uint64_t, double, TVariantDate,
                              std::string, bool, std::shared_ptr<void>, std::vector<TVariant>>;
  // Private, so values are made through the factories, which pass the exact type of one
  // alternative. FromDate wraps its number in TVariantDate for this reason: a bare double would be
  // stored as vkDouble.
  template <class T>
  explicit TVariant(T pValue) : fValue(std::move(pValue)) {}
  TValue fValue;
};
