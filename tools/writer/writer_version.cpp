// Version string of the movie writer; also keeps the writer library non-empty.
namespace vorn {
const char* WriterVersion() {
  return "VornPlay writer 0.1";
}
}  // namespace vorn
