namespace app_detail { int placeholder = 0; }
