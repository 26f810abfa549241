# Writes OUTPUT: a C++ source that holds every certificate of ROOTS_DIR (*.crt, in name order)
# behind bw::mozilla_root_certificates(). One literal per certificate keeps each within the
# length the language guarantees.
file(GLOB certificates "${ROOTS_DIR}/*.crt")
list(SORT certificates)
list(LENGTH certificates count)
if(count EQUAL 0)
  message(FATAL_ERROR "no root certificates in ${ROOTS_DIR}")
endif()
set(literals "")
foreach(certificate IN LISTS certificates)
  file(READ "${certificate}" text)
  if(NOT text MATCHES "^-----BEGIN CERTIFICATE-----" OR text MATCHES "\\)pem\"")
    message(FATAL_ERROR "${certificate} is not a PEM certificate")
  endif()
  string(APPEND literals "    R\"pem(${text}\n)pem\",\n")
endforeach()
file(WRITE "${OUTPUT}.tmp"
  "// Generated from ${ROOTS_DIR} (${count} certificates); do not edit.\n"
  "#include <string>\n\n"
  "#include \"platform/mozilla_roots.hpp\"\n\n"
  "namespace bw {\n\n"
  "std::string_view mozilla_root_certificates() {\n"
  "  static constexpr std::string_view kCertificates[] = {\n${literals}  };\n"
  "  static const std::string bundle = [] {\n"
  "    std::string pem;\n"
  "    for (const std::string_view certificate : kCertificates) pem += certificate;\n"
  "    return pem;\n"
  "  }();\n"
  "  return bundle;\n"
  "}\n\n"
  "}  // namespace bw\n")
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
