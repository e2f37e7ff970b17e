-- The list database as it ships: an empty list with every table the program reads or writes.
-- Built into marginote3.sqlite at build time; the program copies that file into Documents on first use and
-- at sign-out, and never creates these tables itself.
--
-- Column order of `items` matters: the list query copies whole rows into a temporary table of the same shape.
-- Numbers are stored as integers; every consumer reads rows as text.

CREATE TABLE items (
  unique_id INTEGER PRIMARY KEY,
  item_id INTEGER,
  resolved_id INTEGER,
  normalized_url VARCHAR,
  given_url VARCHAR,
  url VARCHAR,
  title VARCHAR,
  time_added INTEGER,
  favorite INTEGER,
  domain VARCHAR,
  excerpt VARCHAR,
  has_image INTEGER,
  has_video INTEGER,
  is_article INTEGER,
  word_count INTEGER,
  offline_web INTEGER,
  offline_text INTEGER,
  encoding VARCHAR,
  mime VARCHAR,
  time_added_to_device INTEGER,
  status INTEGER,
  has_pending_share INTEGER
);
-- Server ids (duplicate check on add, sync lookups), URLs (lookups of items not yet known to the server),
-- and the list's sort and filter columns.
CREATE INDEX idx_items_item_id ON items (item_id);
CREATE INDEX idx_items_given_url ON items (given_url);
CREATE INDEX idx_items_url ON items (url);
CREATE INDEX idx_items_status_time_added ON items (status, time_added);

CREATE TABLE item_tags (
  unique_id INTEGER,
  tag VARCHAR
);
CREATE INDEX idx_item_tags_unique_id ON item_tags (unique_id);
CREATE INDEX idx_item_tags_tag ON item_tags (tag);

CREATE TABLE tags (
  tag VARCHAR PRIMARY KEY NOT NULL
);

CREATE TABLE scroll (
  unique_id INTEGER NOT NULL,
  view INTEGER NOT NULL,
  section INTEGER,
  page INTEGER,
  node_index INTEGER,
  percent INTEGER,
  time_updated INTEGER,
  PRIMARY KEY (unique_id, view)
);

CREATE TABLE item_authors (
  unique_id INTEGER,
  author_id INTEGER,
  name VARCHAR,
  url VARCHAR
);
CREATE INDEX idx_item_authors_unique_id ON item_authors (unique_id);

CREATE TABLE item_images (
  unique_id INTEGER NOT NULL,
  image_id INTEGER NOT NULL,
  src VARCHAR,
  width INTEGER,
  height INTEGER,
  caption VARCHAR,
  credit VARCHAR,
  PRIMARY KEY (unique_id, image_id)
);

CREATE TABLE item_videos (
  unique_id INTEGER NOT NULL,
  video_id INTEGER NOT NULL,
  src VARCHAR,
  type INTEGER,
  vid VARCHAR,
  PRIMARY KEY (unique_id, video_id)
);

CREATE TABLE list_meta (
  unique_id INTEGER NOT NULL,
  meta_id INTEGER NOT NULL,
  value VARCHAR,
  PRIMARY KEY (unique_id, meta_id)
);

CREATE TABLE shared_items (
  local_share_id INTEGER PRIMARY KEY NOT NULL,
  share_id INTEGER,
  unique_id INTEGER,
  from_local_friend_id INTEGER,
  time_shared INTEGER,
  comment TEXT,
  quote TEXT,
  status INTEGER
);
CREATE INDEX 'idx_unique_id' ON 'shared_items' ('unique_id' ASC);
CREATE INDEX idx_shared_items_share_id ON shared_items (share_id);

CREATE TABLE friends (
  local_friend_id INTEGER PRIMARY KEY NOT NULL,
  friend_id INTEGER,
  username VARCHAR,
  name VARCHAR,
  avatar_url VARCHAR
);
CREATE INDEX idx_friends_friend_id ON friends (friend_id);

CREATE TABLE ac_emails (
  local_friend_id INTEGER PRIMARY KEY NOT NULL,
  email VARCHAR
);

-- One queued action per row as JSON, sent oldest first (rowid order). Row ids are never handed out twice
-- (AUTOINCREMENT), so a late reply to a send can only name the rows that send carried.
CREATE TABLE action_queue (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  action TEXT
);

CREATE TABLE vars (
  var VARCHAR PRIMARY KEY NOT NULL,
  value VARCHAR
);

CREATE TABLE assets (
  asset_domain VARCHAR PRIMARY KEY NOT NULL
);

CREATE TABLE assets_items (
  unique_id INTEGER NOT NULL,
  asset_domain VARCHAR NOT NULL,
  PRIMARY KEY (unique_id, asset_domain)
);
CREATE INDEX idx_assets_items_asset_domain ON assets_items (asset_domain);
