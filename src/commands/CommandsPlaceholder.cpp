// Keeps the library non-empty until its first source lands.
namespace commands_detail { int placeholder = 0; }
