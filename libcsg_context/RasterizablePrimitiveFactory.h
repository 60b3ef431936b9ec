#pragma once
// Creation of rasterizable primitives: a factory that picks a creator by the
// exact dynamic type of a CSG node, behind a keyed cache.
//
// createPrimitive(key, node): an empty key asks the creators directly and
// stores nothing; any other key is looked up in the cache first, so leaves
// with equal content keys share one primitive (and its GPU resources) across
// realizations.  A node type without creator yields a null primitive, which
// is cached too.  The cache holds at most its capacity in entries and evicts
// the least recently requested keys (equal stamps: smallest key first).

#include "libcsg_context/RasterizablePrimitives.h"

#include "libcsgtree/CSGTree.h"
#include "libcsgtree/CacheFactoryT.h"

#include "LibOrn/Memory/AutoPtr.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <typeinfo>

namespace BrivoInternals {

// Creators keyed by T_Key (here the node's type), each making a T from T_Arg.
template <class T_Key, class T, class T_Arg> class GenericFactoryT
{
public:
  typedef std::function<std::unique_ptr<T>(const T_Arg &)> t_Creator;

  std::map<T_Key, t_Creator> m_Creators;

  // A new object (caller owns it), or null when key has no creator or the
  // creator gave none.
  T *createNewInstance(const T_Key &key, const T_Arg &arg) const
  {
    typename std::map<T_Key, t_Creator>::const_iterator it = m_Creators.find(key);
    if (it == m_Creators.end()) {
      return nullptr;
    }
    return it->second(arg).release();
  }

  LibOrn::Memory::Pointer::AutoPtr<T> createNewAutoInstance(const T_Key &key, const T_Arg &arg) const
  {
    return LibOrn::Memory::Pointer::AutoPtr<T>(createNewInstance(key, arg));
  }
};

} // namespace BrivoInternals

// Size policy counting every cache entry as 1.
struct ConstSize
{
  template <class T_Object> static int size(T_Object &) { return 1; }
};

typedef BrivoInternals::GenericFactoryT<std::type_index, RasterizablePrimitives, t_CSGTreeHandle>
    t_RasterizablePrimitiveCreators;

// The cache builds missing entries through the factory instance it is given.
struct RasterizablePrimitiveCreate
{
  static RasterizablePrimitives *create(const t_RasterizablePrimitiveCreators *creators, std::type_index type,
                                        t_CSGTreeHandle tree)
  {
    return creators->createNewInstance(type, tree);
  }
};

class RasterizablePrimitiveFactory
    : public CacheFactoryT<std::string, RasterizablePrimitives, ConstSize, RasterizablePrimitiveCreate>
{
public:
  typedef LibOrn::Memory::Pointer::AutoPtr<RasterizablePrimitives> t_Primitive;

  t_RasterizablePrimitiveCreators m_Factory;

  // maxSize: capacity in entries (the engine's owners use 64).
  explicit RasterizablePrimitiveFactory(int maxSize) : CacheFactoryT(maxSize) {}

  // Registers the creator of nodes whose exact type is T_Node.
  template <class T_Node> void registerCreator(const t_RasterizablePrimitiveCreators::t_Creator &creator)
  {
    m_Factory.m_Creators[std::type_index(typeid(T_Node))] = creator;
  }

  // The primitive for tree (null handle: Fatal "Invalid pointer !").
  t_Primitive createPrimitive(const std::string &key, const t_CSGTreeHandle &tree)
  {
    std::type_index type(typeid(*tree));
    if (key.empty()) {
      return m_Factory.createNewAutoInstance(type, tree);
    }
    return createData(key, &m_Factory, type, tree);
  }
};
